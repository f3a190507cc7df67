// The serial port driver: ports by index, their settings validated and turned into the line the
// platform sets, and the pacing of loops that poll.
#include "serial/rs232.h"

#include <cstdio>
#include <cstring>

#include "serial/serial_messages.h"
#include "serial/trace.h"
#include "platform/clock.h"
#include "platform/serial.h"
#include "platform/console.h"

namespace {

using platform::kNoPort;
using platform::kPortCount;
using platform::PortHandle;

constexpr int kAcceptedRates[] = {110,   300,    600,    1200,   2400,   4800,   9600,    19200,
                                  38400, 57600, 115200, 128000, 256000, 500000, 1000000, 1700000};

// A wait never stands for more than this many polls, so that a process stopped for a while
// (a debugger, a suspended laptop) cannot overflow a caller's count.
constexpr std::uint32_t kMostPollsPerWait = 1000000;

// The named port's index counts only while a port is named.
bool index_valid(const Rs232Port& port, int comport_number) {
  if (comport_number == kRs232NamedPort) return port.named != nullptr;
  return static_cast<unsigned>(comport_number) <= static_cast<unsigned>(kPortCount - 1);
}

bool rate_accepted(int baudrate) {
  for (int rate : kAcceptedRates) {
    if (rate == baudrate) return true;
  }
  return false;
}

struct ParityLetter {
  char upper;
  char lower;
  platform::Parity parity;
};

constexpr ParityLetter kParities[] = {
    {'N', 'n', platform::Parity::None},
    {'E', 'e', platform::Parity::Even},
    {'O', 'o', platform::Parity::Odd},
};

const ParityLetter* parity_of(char letter) {
  for (const ParityLetter& entry : kParities) {
    if (letter == entry.upper || letter == entry.lower) return &entry;
  }
  return nullptr;
}

// Checks the rate and the three-letter mode and fills in the line, or prints why it cannot.
bool build_line_settings(const Rs232Port& port, int comport_number, int baudrate, const char* mode,
                         platform::LineSettings* line) {
  if (!index_valid(port, comport_number)) {
    platform::print("%s", serial_messages::kIllegalPort);
    return false;
  }
  if (!rate_accepted(baudrate)) {
    platform::print("%s", serial_messages::kInvalidRate);
    return false;
  }
  if (std::strlen(mode) != 3) {
    platform::print(serial_messages::kInvalidMode, mode);
    return false;
  }
  if (mode[0] < '5' || mode[0] > '8') {
    platform::print(serial_messages::kInvalidDataBits, mode[0]);
    return false;
  }
  const ParityLetter* parity = parity_of(mode[1]);
  if (parity == nullptr) {
    platform::print(serial_messages::kInvalidParity, mode[1]);
    return false;
  }
  if (mode[2] != '1' && mode[2] != '2') {
    platform::print(serial_messages::kInvalidStopBits, mode[2]);
    return false;
  }
  line->rate = static_cast<std::uint32_t>(baudrate);
  line->dataBits = mode[0] - '0';
  line->parity = parity->parity;
  line->stopBits = mode[2] - '0';
  line->dtr = true;
  line->rts = true;
  return true;
}

const char* config_failure_message(platform::ConfigFailure failure) {
  switch (failure) {
    case platform::ConfigFailure::Settings: return serial_messages::kPortSettingsRefused;
    case platform::ConfigFailure::Apply:
    case platform::ConfigFailure::Mismatch: return serial_messages::kPortConfigRefused;
    default: return serial_messages::kPortTimeoutsRefused;
  }
}

// "1700000 8N1": the rate, the data bits, the parity letter and the stop bits.
void describe_line(const platform::LineSettings& line, char* out, std::size_t capacity) {
  char parity = 'N';
  for (const ParityLetter& entry : kParities) {
    if (entry.parity == line.parity) parity = entry.upper;
  }
  std::snprintf(out, capacity, "%lu %d%c%d", static_cast<unsigned long>(line.rate), line.dataBits, parity,
                line.stopBits);
}

void explain_mismatch(const Rs232Port& port, const platform::LineSettings& wanted,
                      const platform::LineSettings& observed) {
  char wantedText[32];
  char observedText[32];
  describe_line(wanted, wantedText, sizeof wantedText);
  describe_line(observed, observedText, sizeof observedText);
  platform::print_error(serial_messages::kPortLineMismatch, port.device, wantedText, observedText);
}

// A port that exists but is refused gets one more line, naming the device, the reason and, for
// permission, the fix; a port that does not exist gets none, so a scan stays quiet. The line goes
// to standard error: standard output holds the tool's own texts alone.
void explain_refusal(const char* device, platform::OpenFailure why) {
  if (why == platform::OpenFailure::Permission) {
    platform::print_error(serial_messages::kPortPermissionDenied, device);
  } else if (why == platform::OpenFailure::Busy) {
    platform::print_error(serial_messages::kPortInUse, device);
  } else if (why == platform::OpenFailure::OwnTerminal) {
    platform::print_error(serial_messages::kPortIsOwnTerminal, device);
  }
}

// A refusal because this program still holds the port from an earlier open blames nobody: it
// gets no explanation.
PortHandle open_device(Rs232Port* port, int comport_number) {
  port->device[0] = '\0';
  platform::OpenFailure why = platform::OpenFailure::NotFound;
  PortHandle handle =
      platform::port_device_name(comport_number, port->named, port->device, sizeof port->device)
          ? platform::serial_open(port->device, &why)
          : kNoPort;
  port->openFailure = handle == kNoPort ? why : platform::OpenFailure::None;
  // The one line that says so names the port, and comes from the caller.
  if (comport_number == kRs232NamedPort || handle != kNoPort || port->quiet) return handle;
  platform::print("%s", serial_messages::kPortOpenFailed);
  explain_refusal(port->device, why);
  return handle;
}

}  // namespace

int RS232_OpenComport(Rs232Port* port, int comport_number, int baudrate, const char* mode) {
  platform::LineSettings line;
  if (!build_line_settings(*port, comport_number, baudrate, mode, &line)) return 1;
  port->setupFailure = platform::ConfigFailure::None;
  port->handle = open_device(port, comport_number);
  if (port->handle == kNoPort) return 1;
  port->rate = line.rate;
  platform::LineSettings observed = line;
  platform::ConfigFailure failure = platform::serial_configure(port->handle, line, &observed);
  if (failure != platform::ConfigFailure::None) {
    port->setupFailure = failure;
    if (!port->quiet) platform::print("%s", config_failure_message(failure));
    if (!port->quiet && failure == platform::ConfigFailure::Mismatch) explain_mismatch(*port, line, observed);
    platform::serial_give_back(port->handle);
    port->handle = kNoPort;
    return 1;
  }
  return 0;
}

int RS232_PollComport(const Rs232Port& port, unsigned char* buf, int size) {
  int n = platform::serial_read(port.handle, buf, size);
  if (n > 0) trace_exchange("received", port.rate, buf, n);
  return n;
}

int RS232_SendBuf(const Rs232Port& port, const unsigned char* buf, int size) {
  trace_exchange("sent", port.rate, buf, size);
  return platform::serial_write(port.handle, buf, size);
}

void RS232_drain(const Rs232Port& port) { platform::serial_drain(port.handle); }

void RS232_flushRX(const Rs232Port& port) {
  trace_exchange("discarded", port.rate, nullptr, 0);
  platform::serial_discard_input(port.handle);
}

bool RS232_SamePort(const Rs232Port& a, const Rs232Port& b) { return a.handle == b.handle; }

void RS232_CloseComport(Rs232Port* port) {
  platform::serial_close(port->handle);
  port->handle = kNoPort;
}

void RS232_GiveBackComport(Rs232Port* port) {
  platform::serial_give_back(port->handle);
  port->handle = kNoPort;
}

const char* RS232_OpenFailure(const Rs232Port& port) {
  switch (port.openFailure) {
    case platform::OpenFailure::None: return nullptr;
    case platform::OpenFailure::NotFound: return serial_messages::kNoSuchDevice;
    case platform::OpenFailure::Permission: return serial_messages::kNoPermission;
    case platform::OpenFailure::Busy: return serial_messages::kInUse;
    case platform::OpenFailure::HeldHere: return serial_messages::kHeldHere;
    case platform::OpenFailure::OwnTerminal: return serial_messages::kOwnTerminal;
    case platform::OpenFailure::NotAPort: return serial_messages::kNotAPort;
    case platform::OpenFailure::Other: break;
  }
  return serial_messages::kCannotOpen;
}

const char* RS232_OpenOrSetupFailure(const Rs232Port& port) {
  const char* open = RS232_OpenFailure(port);
  if (open != nullptr) return open;
  return port.setupFailure == platform::ConfigFailure::None ? nullptr : serial_messages::kSettingsRefused;
}

void RS232_ReleasePorts(const Rs232Port& keep) { platform::serial_release_all(keep.handle); }

bool RS232_PortGone(const Rs232Port& port) { return port.handle != kNoPort && platform::serial_gone(port.handle); }

int RS232_ListPorts(Rs232ListedPort* ports, int capacity) { return platform::list_serial_ports(ports, capacity); }

bool RS232_LatencyLowered(const Rs232Port& port) {
  return port.handle != kNoPort && platform::serial_latency_lowered(port.handle);
}

bool RS232_LatencyTimerFile(const Rs232Port& port, char* out, std::size_t capacity) {
  return port.device[0] != '\0' && platform::serial_latency_timer_file(port.device, out, capacity);
}

const char* RS232_PortName(const Rs232Port& port) {
  // Windows names its ports \\.\COMn; people know them as COMn.
  const char* name = port.device;
  return std::strncmp(name, "\\\\.\\", 4) == 0 ? name + 4 : name;
}

std::uint32_t RS232_WaitIdle(const Rs232Port& port) {
  std::uint64_t start = platform::monotonic_us();
  if (platform::serial_wait_input(port.handle, kRs232IdleSliceUs)) return 1;
  std::uint64_t polls = (platform::monotonic_us() - start) / kRs232EmptyPollCostUs;
  if (polls < 1) return 1;
  return polls > kMostPollsPerWait ? kMostPollsPerWait : static_cast<std::uint32_t>(polls);
}
