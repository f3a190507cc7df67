// Serial devices on Windows, through the kernel32 communications functions.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clock.h"
#include "serial.h"
#include "serial_line_win32.h"

namespace platform {
namespace {

// How long a timed read for the idle wait may take at the least, in ms.
constexpr DWORD kShortestTimedRead = 1;

// Room for the device name an open port is known by; a longer one is not told apart from others.
constexpr std::size_t kKeptNameRoom = 272;

// What the layer keeps per open handle: the device it was opened as, the byte a timed read took
// off the port (the first byte of the next read), whether the device has gone, and what the timed
// reads have cost.
struct PortState {
  PortHandle port = kNoPort;
  char device[kKeptNameRoom] = {};
  bool held = false;
  std::uint8_t byte = 0;
  bool gone = false;  // the device behind the handle has gone for good
  // The timed reads' own cost so far, to tell a read that waits from one that spins.
  std::uint64_t timedReadUs = 0;
  std::uint64_t timedReadCpuUs = 0;
  bool readsSpin = false;  // this port's timed reads burn the CPU: waits sleep instead
  // The line settings and time-outs the port had before the tool changed them: a device's driver
  // keeps them after the handle closes.
  bool saved = false;
  DCB before{};
  COMMTIMEOUTS timeoutsBefore{};
};
PortState portStates[kPortCount + 1];

HANDLE handle_of(PortHandle port) { return reinterpret_cast<HANDLE>(port); }

PortState* state_of(PortHandle port, bool create) {
  for (PortState& entry : portStates) {
    if (entry.port == port) return &entry;
  }
  if (!create) return nullptr;
  for (PortState& entry : portStates) {
    if (entry.port == kNoPort) {
      entry = PortState{};
      entry.port = port;
      return &entry;
    }
  }
  return nullptr;
}

// The errors a read or write on an open port gives once its device has been unplugged or removed.
bool vanished_device_error(DWORD error) {
  switch (error) {
    case ERROR_DEVICE_REMOVED:
    case ERROR_BAD_COMMAND:
    case ERROR_ACCESS_DENIED:
    case ERROR_OPERATION_ABORTED:
    case ERROR_NOT_READY:
      return true;
    default:
      return false;
  }
}

void note_failure(PortHandle port) {
  if (!vanished_device_error(GetLastError())) return;
  PortState* state = state_of(port, true);
  if (state != nullptr) state->gone = true;
}

OpenFailure open_failure_from(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return OpenFailure::NotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return OpenFailure::Busy;
    default:
      return OpenFailure::Other;
  }
}

// KORVANE_PORT=COM34 is \\.\COM34, the only form that reaches ports past COM9; a name already
// in that form, or any other path, is opened as it is.
bool named_port_name(const char* named, char* out, std::size_t capacity) {
  if (named == nullptr) return false;
  bool comName = (named[0] == 'C' || named[0] == 'c') && (named[1] == 'O' || named[1] == 'o') &&
                 (named[2] == 'M' || named[2] == 'm');
  int length = comName ? std::snprintf(out, capacity, "\\\\.\\%s", named) : std::snprintf(out, capacity, "%s", named);
  return length > 0 && static_cast<std::size_t>(length) < capacity;
}

// A port this program has open already refuses a second open as one in use elsewhere does: told
// apart, the refusal blames nobody.
bool held_here(const char* device) {
  for (const PortState& entry : portStates) {
    if (entry.port != kNoPort && _stricmp(entry.device, device) == 0) return true;
  }
  return false;
}

void remember_device(PortHandle port, const char* device) {
  PortState* state = state_of(port, true);
  if (state != nullptr && std::strlen(device) < sizeof state->device) {
    std::memcpy(state->device, device, std::strlen(device) + 1);
  }
}

// The settings of a device whose port the tool closed to open it again (at another rate): the
// next open takes them, so that what is given back at last is the device's own.
struct Remembered {
  bool used = false;
  char device[kKeptNameRoom] = {};
  DCB before{};
  COMMTIMEOUTS timeoutsBefore{};
};
Remembered remembered[kPortCount + 1];

bool take_remembered(PortState* state) {
  for (Remembered& entry : remembered) {
    if (!entry.used || std::strcmp(entry.device, state->device) != 0) continue;
    state->before = entry.before;
    state->timeoutsBefore = entry.timeoutsBefore;
    state->saved = true;
    entry = Remembered{};
    return true;
  }
  return false;
}

void remember(const PortState& state) {
  if (!state.saved) return;
  for (Remembered& entry : remembered) {
    if (entry.used) continue;
    entry.used = true;
    std::memcpy(entry.device, state.device, sizeof entry.device);
    entry.before = state.before;
    entry.timeoutsBefore = state.timeoutsBefore;
    return;
  }
}

void save_settings(PortHandle port) {
  PortState* state = state_of(port, true);
  if (state == nullptr || take_remembered(state)) return;
  state->before.DCBlength = sizeof state->before;
  state->saved = GetCommState(handle_of(port), &state->before) != 0 &&
                 GetCommTimeouts(handle_of(port), &state->timeoutsBefore) != 0;
}

void restore_settings(const PortState& state) {
  if (!state.saved) return;
  DCB before = state.before;
  COMMTIMEOUTS timeouts = state.timeoutsBefore;
  SetCommState(handle_of(state.port), &before);
  SetCommTimeouts(handle_of(state.port), &timeouts);
}

}  // namespace

bool port_device_name(int index, const char* named, char* out, std::size_t capacity) {
  if (index == kNamedPortIndex) return named_port_name(named, out, capacity);
  if (index < 0 || index >= kPortCount) return false;
  int length = std::snprintf(out, capacity, "\\\\.\\COM%d", index + 1);
  return length > 0 && static_cast<std::size_t>(length) < capacity;
}

PortHandle serial_open(const char* device, OpenFailure* why) {
  HANDLE handle = CreateFileA(device, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // A folder refuses the open as a port in use does; it is no port at all.
    DWORD attributes = GetFileAttributesA(device);
    bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    OpenFailure refusal = open_failure_from(error);
    if (refusal == OpenFailure::Busy && held_here(device)) refusal = OpenFailure::HeldHere;
    *why = folder ? OpenFailure::NotAPort : refusal;
    return kNoPort;
  }
  if (GetFileType(handle) == FILE_TYPE_DISK) {
    CloseHandle(handle);
    *why = OpenFailure::NotAPort;
    return kNoPort;
  }
  *why = OpenFailure::None;
  PortHandle port = reinterpret_cast<PortHandle>(handle);
  remember_device(port, device);
  save_settings(port);
  return port;
}

ConfigFailure serial_configure(PortHandle port, const LineSettings& line, LineSettings* observed) {
  HANDLE handle = handle_of(port);
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  // The port's own state is the start, so that the fields the tool has no say on stay valid.
  if (GetCommState(handle, &dcb) == 0) {
    dcb = DCB{};
    dcb.DCBlength = sizeof dcb;
  }
  if (!fill_dcb(line, &dcb)) return ConfigFailure::Settings;
  if (SetCommState(handle, &dcb) == 0) return ConfigFailure::Apply;
  // A setting that did not stick is a failure now rather than a mystery later.
  DCB readBack{};
  readBack.DCBlength = sizeof readBack;
  if (GetCommState(handle, &readBack) == 0) return ConfigFailure::Apply;
  if (!dcb_matches(line, readBack)) {
    *observed = line_of(readBack, line);
    return ConfigFailure::Mismatch;
  }
  if (!reads_return_at_once(handle)) return ConfigFailure::Timeouts;
  return ConfigFailure::None;
}

int serial_read(PortHandle port, std::uint8_t* buffer, int size) {
  if (port == kNoPort || size <= 0) return 0;
  int count = 0;
  PortState* held = state_of(port, false);
  if (held != nullptr && held->held) {
    buffer[count++] = held->byte;
    held->held = false;
  }
  DWORD got = 0;
  if (count < size) {
    if (ReadFile(handle_of(port), buffer + count, static_cast<DWORD>(size - count), &got, nullptr) != 0) {
      count += static_cast<int>(got);
    } else {
      note_failure(port);
    }
  }
  return count;
}

int serial_write(PortHandle port, const std::uint8_t* buffer, int size) {
  if (port == kNoPort || size < 0) return -1;
  int written = 0;
  while (written < size) {
    DWORD n = 0;
    if (WriteFile(handle_of(port), buffer + written, static_cast<DWORD>(size - written), &n, nullptr) == 0) {
      note_failure(port);
      return -1;
    }
    if (n == 0) return -1;
    written += static_cast<int>(n);
  }
  return written;
}

void serial_drain(PortHandle port) {
  if (port != kNoPort) FlushFileBuffers(handle_of(port));
}

void serial_discard_input(PortHandle port) {
  if (port == kNoPort) return;
  PortState* held = state_of(port, false);
  if (held != nullptr) held->held = false;
  PurgeComm(handle_of(port), PURGE_RXCLEAR | PURGE_RXABORT);
}

namespace {

// A port closed to be opened again has its device's settings remembered; one given back gets them.
void close_port(PortHandle port, bool give_back) {
  if (port == kNoPort) return;
  PortState* held = state_of(port, false);
  if (held != nullptr) {
    if (give_back) {
      restore_settings(*held);
    } else {
      remember(*held);
    }
    *held = PortState{};
  }
  CloseHandle(handle_of(port));
}

}  // namespace

void serial_close(PortHandle port) { close_port(port, false); }

void serial_give_back(PortHandle port) { close_port(port, true); }

// Windows gives up a port's exclusive use with its handle, and the process's handles close with
// it; the settings stay with the device's driver, so every port but the board's gets its own back.
void serial_release_all(PortHandle keep) {
  for (const PortState& state : portStates) {
    if (state.port != kNoPort && state.port != keep) restore_settings(state);
  }
}

// Windows has no call to ask a driver for low latency: the adapter's timer is set in its
// properties.
bool serial_latency_lowered(PortHandle) { return false; }

bool serial_latency_timer_file(const char*, char*, std::size_t) { return false; }

bool serial_gone(PortHandle port) {
  const PortState* state = port != kNoPort ? state_of(port, false) : nullptr;
  return state != nullptr && state->gone;
}

namespace {

std::uint64_t thread_cpu_us() {
  FILETIME created, ended, kernel, user;
  if (GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user) == 0) return 0;
  auto us = [](const FILETIME& t) {
    return ((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10;
  };
  return us(kernel) + us(user);
}

// Past this much time in timed reads, a port whose reads used more than half of it as CPU is
// taken to spin in them (wine does after an unplug, some drivers may): its waits then sleep and
// look with a read that returns at once.
constexpr std::uint64_t kSpinJudgedAfterUs = 100000;

bool sleep_then_look(PortHandle port, PortState* held, DWORD ms) {
  Sleep(ms);
  DWORD got = 0;
  if (ReadFile(handle_of(port), &held->byte, 1, &got, nullptr) == 0) note_failure(port);
  held->held = got == 1;
  return held->held;
}

}  // namespace

// A synchronous handle has no wait with a time-out of its own, so the wait is a read that
// returns with the first byte that arrives, or after the time with none.
bool serial_wait_input(PortHandle port, std::uint32_t max_us) {
  DWORD ms = static_cast<DWORD>(max_us / 1000);
  if (ms < kShortestTimedRead) ms = kShortestTimedRead;
  if (port == kNoPort) {
    Sleep(ms);
    return false;
  }
  PortState* held = state_of(port, true);
  if (held == nullptr || held->held) return true;
  if (held->readsSpin) return sleep_then_look(port, held, ms);
  HANDLE handle = handle_of(port);
  DWORD got = 0;
  std::uint64_t start = monotonic_us();
  std::uint64_t cpuStart = thread_cpu_us();
  bool read = reads_wait_up_to(handle, ms) && ReadFile(handle, &held->byte, 1, &got, nullptr) != 0;
  if (!read) note_failure(port);
  reads_return_at_once(handle);
  held->timedReadUs += monotonic_us() - start;
  held->timedReadCpuUs += thread_cpu_us() - cpuStart;
  if (held->timedReadUs > kSpinJudgedAfterUs) {
    held->readsSpin = held->timedReadCpuUs * 2 > held->timedReadUs;
    held->timedReadUs = 0;
    held->timedReadCpuUs = 0;
  }
  held->held = read && got == 1;
  if (held->held) return true;
  // A timed read may come back early with nothing, as one on a port that failed does (wine
  // returns such reads at once after an unplug): the slice is waited out all the same, so that no
  // loop over these waits can spin.
  std::uint64_t elapsed = monotonic_us() - start;
  if (elapsed < max_us) sleep_us(max_us - elapsed);
  return false;
}

}  // namespace platform
