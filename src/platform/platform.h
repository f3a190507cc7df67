// The operating system as the tool sees it: serial devices, time and files.
//
// Each OS has its own implementation files beneath this header; the rs232 module is the only
// user of the serial operations, and nothing above this layer includes an OS header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace platform {

// An open serial device. On POSIX a file descriptor, on Windows a HANDLE.
using PortHandle = std::intptr_t;
constexpr PortHandle kNoPort = -1;

constexpr int kPortCount = 30;  // COM1 to COM30

enum class OpenFailure { None, NotFound, Permission, Busy, Other };

// The three stages of configuring a port, in the order they run; each has its own message.
enum class ConfigFailure { None, Settings, Apply, Timeouts };

// Writes the device name of port index 0..29 (COM1..COM30) into out; false if it does not fit.
bool port_device_name(int index, char* out, std::size_t capacity);

// Opens a serial device for exclusive use; kNoPort on failure, with the reason in why.
PortHandle serial_open(const char* device, OpenFailure* why);

// Applies a settings text ("baud=1000000 data=8 parity=n stop=1 dtr=on rts=on") as a raw line
// on which reads never wait.
ConfigFailure serial_configure(PortHandle port, const char* settings);

// Copies up to size bytes that have already arrived; never waits. 0 when nothing is there and
// when the read fails.
int serial_read(PortHandle port, std::uint8_t* buffer, int size);

// Hands all size bytes to the device, returning when they are accepted; the count, or -1.
int serial_write(PortHandle port, const std::uint8_t* buffer, int size);

// Returns when every byte written so far has left.
void serial_drain(PortHandle port);

// Drops every received byte not yet read.
void serial_discard_input(PortHandle port);

void serial_close(PortHandle port);

// Sleeps in the kernel until input is waiting or max_us has passed. True when input is
// waiting. A device that has gone away, or a port that is not open, waits out the whole time
// and reports false, so that callers polling in a loop stay idle and bounded.
bool serial_wait_input(PortHandle port, std::uint32_t max_us);

void sleep_ms(std::uint16_t ms);

// A clock that only moves forward, in microseconds from an arbitrary start.
std::uint64_t monotonic_us();

// Whether the interrupt handler runs on a thread of its own (Windows) or inside the interrupted
// thread (POSIX signals).
#ifdef _WIN32
constexpr bool kInterruptHasItsOwnThread = true;
#else
constexpr bool kInterruptHasItsOwnThread = false;
#endif

// The character that separates the pieces of a path on this OS.
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// Opens a regular file for buffered reading; nullptr for a missing file, a directory, a FIFO or
// a device, so that no such path can block or be read as a file.
std::FILE* open_regular_file(const char* path, const char* mode);

// The length of an open file in bytes; false when it cannot be told.
bool file_size(std::FILE* file, std::uint64_t* size);

// Replaces the file name with text, so that the name holds either its old content or the whole
// new one, never a part. False when the file could not be written.
bool replace_file(const char* name, const char* text, std::size_t length);

}  // namespace platform
