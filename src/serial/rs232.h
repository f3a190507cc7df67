// The serial port driver: the tool's only access to the serial ports, named by index 0..29
// (COM1..COM30).
#pragma once

#include <cstdint>

// The ports the driver knows: indexes 0 to 29, COM1 to COM30; and index 30 for the port the
// environment variable KORVANE_PORT names, when it names one.
constexpr int kRs232PortCount = 30;
constexpr int kRs232NamedPort = 30;

// Whether KORVANE_PORT names a port: then that port alone is tried.
bool RS232_PortNamed();
// Names the port to use in place of KORVANE_PORT's (the command line's -p/--port).
void RS232_NamePort(const char* name);
// The trace of every byte sent and received (see serial/trace.h).
bool RS232_TraceTo(const char* path);
void RS232_EndTrace();
// The named port as the user wrote it, and where: "--port" or "KORVANE_PORT".
const char* RS232_NamedPortText();
const char* RS232_NamedPortSource();
// Why the named port's last open failed, in words; nullptr when it opened. Its open prints nothing
// itself: the caller's one line names the port.
const char* RS232_NamedPortOpenFailure();

// 0 when the port is open and configured; 1 after a printed message on any failure. A port that
// takes other settings than those set also gets a line on standard error naming both.
int RS232_OpenComport(int comport_number, int baudrate, const char* mode);

// Copies up to size bytes that have already arrived; never waits. 0 when nothing is waiting.
int RS232_PollComport(int comport_number, unsigned char* buf, int size);

// The count of bytes written, or -1 when the write fails. The board link sends through its own
// send primitive, which holds the interrupt off while a unit is on its way.
int RS232_SendBuf(int comport_number, const unsigned char* buf, int size);

// Returns when every byte written so far has left.
void RS232_drain(int comport_number);

// Drops every received byte not yet read.
void RS232_flushRX(int comport_number);

void RS232_CloseComport(int comport_number);

// At the end of the program: every port still open is left as the tool found it (its settings
// back, its exclusive use given up), the one at keep_index keeping its settings. Safe in a signal
// handler.
void RS232_ReleasePorts(int keep_index);

// Whether the device behind the open port has gone for good (unplugged, reset, removed), as the
// last reads, writes and waits on it have shown. False for a port that is not open.
bool RS232_PortGone(int comport_number);

// The device the port index was last opened as ("/dev/ttyUSB0", "COM3"); "" before any open.
const char* RS232_PortName(int comport_number);

// Pacing for loops that poll without pausing. An empty poll on a modern OS returns within a
// microsecond, which would shrink limits counted in empty polls to a few milliseconds and hold a
// core at 100%. So an empty poll is given a nominal cost instead, and the process sleeps in the
// kernel for it: this waits up to one slice for input and returns how many empty polls the wait
// stands for. A slice that ends with no input stands for its length in nominal polls (1 ms for
// 100); a wait that ends because input arrived stands for the one poll that found nothing.
std::uint32_t RS232_WaitIdle(int comport_number);

// The figures behind RS232_WaitIdle.
constexpr std::uint32_t kRs232EmptyPollCostUs = 10;
constexpr std::uint32_t kRs232IdleSliceUs = 1000;
