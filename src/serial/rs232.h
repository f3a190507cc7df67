// The serial port driver: the tool's only access to the serial ports, named by index 0..29
// (COM1..COM30), or the one port the user names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/port_list.h"
#include "platform/serial.h"

// The ports the driver knows: indexes 0 to 29, COM1 to COM30; and index 30 for the port the user
// names, when one is named.
constexpr int kRs232PortCount = 30;
constexpr int kRs232NamedPort = 30;
static_assert(kRs232PortCount == platform::kPortCount, "the driver's ports are the platform's");
static_assert(kRs232NamedPort == platform::kNamedPortIndex, "the named port is the platform's");

constexpr std::size_t kRs232DeviceNameCapacity = 4096;

// One port as the driver holds it. Its owner (the board link) hands it to every operation; the
// driver keeps nothing of its own.
struct Rs232Port {
  platform::PortHandle handle = platform::kNoPort;
  std::uint32_t rate = 0;  // as last opened, for the trace
  // Why the last open failed, where the port was there to be tried; None once it opened.
  platform::OpenFailure openFailure = platform::OpenFailure::None;
  // The port the user named, as written: what index 30 opens. nullptr when none is named.
  const char* named = nullptr;
  // Opens print nothing: why one failed is in openFailure and setupFailure alone.
  bool quiet = false;
  // Why the last open's settings failed, where the device opened; None otherwise.
  platform::ConfigFailure setupFailure = platform::ConfigFailure::None;
  char device[kRs232DeviceNameCapacity] = {};  // as last opened ("/dev/ttyUSB0", "\\.\COM3")
};

// 0 when the port is open and configured; 1 after a printed message on any failure. A port that
// takes other settings than those set also gets a line on standard error naming both. The
// named port's open prints nothing when the device will not open: the caller's one line names it,
// with the reason in RS232_OpenFailure. A handle the value held before is not closed: the caller
// closes each port it does not keep, which gives the device its own settings back.
int RS232_OpenComport(Rs232Port* port, int comport_number, int baudrate, const char* mode);

// Copies up to size bytes that have already arrived; never waits. 0 when nothing is waiting.
int RS232_PollComport(const Rs232Port& port, unsigned char* buf, int size);

// The count of bytes written, or -1 when the write fails. The board link sends through its own
// send primitive, which holds the interrupt off while a unit is on its way.
int RS232_SendBuf(const Rs232Port& port, const unsigned char* buf, int size);

// Returns when every byte written so far has left.
void RS232_drain(const Rs232Port& port);

// Drops every received byte not yet read.
void RS232_flushRX(const Rs232Port& port);

// Whether two ports are the one open device.
bool RS232_SamePort(const Rs232Port& a, const Rs232Port& b);
// Closes the port to open it again; its device's own settings are remembered for the end.
void RS232_CloseComport(Rs232Port* port);
// Closes a port the tool does not keep, and gives its device its own settings back.
void RS232_GiveBackComport(Rs232Port* port);

// At the end of the program: every port still open is left as the tool found it (its settings
// back, its exclusive use given up), keep keeping its settings. Safe in a signal handler.
void RS232_ReleasePorts(const Rs232Port& keep);

// Whether the device behind the open port has gone for good (unplugged, reset, removed), as the
// last reads, writes and waits on it have shown. False for a port that is not open.
bool RS232_PortGone(const Rs232Port& port);

// Whether the port's driver took the request not to hold short answers back (Linux's low latency).
bool RS232_LatencyLowered(const Rs232Port& port);
// The file where a person sets the latency timer of the adapter behind the port (Linux); false
// where there is none.
bool RS232_LatencyTimerFile(const Rs232Port& port, char* out, std::size_t capacity);

// The device the port was last opened as, as people know it ("/dev/ttyUSB0", "COM3"); "" before
// any open.
const char* RS232_PortName(const Rs232Port& port);

// Why the port's last open failed, in words; nullptr when it opened.
const char* RS232_OpenFailure(const Rs232Port& port);
// Why the port's last open failed, the settings included, in words; nullptr when it opened and
// took them.
const char* RS232_OpenOrSetupFailure(const Rs232Port& port);

// The serial ports the system knows, each with its USB adapter, for a person choosing among
// them; their count, at most capacity. Opens none of them.
using Rs232ListedPort = platform::ListedPort;
int RS232_ListPorts(Rs232ListedPort* ports, int capacity);

// Pacing for loops that poll without pausing. An empty poll on a modern OS returns within a
// microsecond, which would shrink limits counted in empty polls to a few milliseconds and hold a
// core at 100%. So an empty poll is given a nominal cost instead, and the process sleeps in the
// kernel for it: this waits up to one slice for input and returns how many empty polls the wait
// stands for. A slice that ends with no input stands for its length in nominal polls (1 ms for
// 100); a wait that ends because input arrived stands for the one poll that found nothing.
std::uint32_t RS232_WaitIdle(const Rs232Port& port);

// The figures behind RS232_WaitIdle.
constexpr std::uint32_t kRs232EmptyPollCostUs = 10;
constexpr std::uint32_t kRs232IdleSliceUs = 1000;
