// Serial devices as the rs232 driver sees them: one set of operations, implemented once per OS.
// The rs232 module is their only user.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// An open serial device. On POSIX a file descriptor, on Windows a HANDLE.
using PortHandle = std::intptr_t;
constexpr PortHandle kNoPort = -1;

constexpr int kPortCount = 30;  // COM1 to COM30
// One more index: the port the user names (a COM name, also past COM30, or a device path).
constexpr int kNamedPortIndex = kPortCount;

// OwnTerminal: the device is the tool's own standard input, output, error or controlling
// terminal, which is never opened as a board. HeldHere: this program has it open already.
enum class OpenFailure { None, NotFound, Permission, Busy, HeldHere, OwnTerminal, NotAPort, Other };

// The stages of configuring a port, in the order they run; each has its own message. Mismatch:
// the port took the settings, but reads back with others.
enum class ConfigFailure { None, Settings, Apply, Mismatch, Timeouts };

enum class Parity { None, Even, Odd };

// The line a port is set to, as the driver validated it.
struct LineSettings {
  std::uint32_t rate = 0;
  int dataBits = 8;  // 5 to 8
  Parity parity = Parity::None;
  int stopBits = 1;  // 1 or 2
  bool dtr = true;
  bool rts = true;
};

// Writes the device name of port index 0..29 (COM1..COM30), or of kNamedPortIndex (the port
// named, as the user wrote it), into out; false if there is none or it does not fit.
bool port_device_name(int index, const char* named, char* out, std::size_t capacity);

// Opens a serial device for exclusive use; kNoPort on failure, with the reason in why.
PortHandle serial_open(const char* device, OpenFailure* why);

// Sets the port to a raw line on which reads never wait, and reads the settings back: on a
// Mismatch, observed holds the rate, data bits, parity and stop bits the port reports.
ConfigFailure serial_configure(PortHandle port, const LineSettings& line, LineSettings* observed);

// Copies up to size bytes that have already arrived; never waits. 0 when nothing is there and
// when the read fails.
int serial_read(PortHandle port, std::uint8_t* buffer, int size);

// Hands all size bytes to the device, returning when they are accepted; the count, or -1.
int serial_write(PortHandle port, const std::uint8_t* buffer, int size);

// Returns when every byte written so far has left.
void serial_drain(PortHandle port);

// Drops every received byte not yet read.
void serial_discard_input(PortHandle port);

// Closes the port to open it again (at another rate): its device keeps the tool's settings until
// then, and the settings it had before the tool's first open are remembered.
void serial_close(PortHandle port);
// Closes a port the tool does not keep (a probe that found no board there): its device gets the
// line settings back that it had before the tool first opened it, as its own program set them.
void serial_give_back(PortHandle port);

// Leaves every port still open as it found it, but for the one to keep: its line settings back
// as they were before the tool changed them, and the exclusive use given up on all of them, the
// kept one included, so that other programs can open them once the tool has ended. Safe in a
// signal handler. For the ends of the program.
void serial_release_all(PortHandle keep);

// Whether the device behind an open port has gone for good: unplugged, reset or removed, as a
// read, write or wait on it has shown (a hang-up, or an error that only a vanished device gives).
// A device that only goes quiet is not gone.
bool serial_gone(PortHandle port);

// Whether the port's driver took the tool's request not to hold short answers (Linux's low
// latency flag); false where none was asked or the driver refused it.
bool serial_latency_lowered(PortHandle port);
// Where a person sets the latency timer of the USB serial adapter behind device, on systems that
// have such a file (Linux: its sysfs latency_timer); false elsewhere.
bool serial_latency_timer_file(const char* device, char* out, std::size_t capacity);

// Sleeps in the kernel until input is waiting or max_us has passed. True when input is
// waiting. A device that has gone away, or a port that is not open, waits out the whole time
// and reports false, so that callers polling in a loop stay idle and bounded.
bool serial_wait_input(PortHandle port, std::uint32_t max_us);

}  // namespace platform
