// The serial port driver: ports by index, their settings validated and turned into the line the
// platform sets, and the pacing of loops that poll.
#include "serial/rs232.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "serial/serial_messages.h"
#include "serial/trace.h"
#include "platform/clock.h"
#include "platform/serial.h"
#include "platform/console.h"

static_assert(kRs232PortCount == platform::kPortCount, "the driver's ports are the platform's");
static_assert(kRs232NamedPort == platform::kNamedPortIndex, "the named port is the platform's");

namespace {

using platform::kNoPort;
using platform::kPortCount;
using platform::PortHandle;

constexpr int kAcceptedRates[] = {110,   300,    600,    1200,   2400,   4800,   9600,    19200,
                                  38400, 57600, 115200, 128000, 256000, 500000, 1000000, 1700000};

constexpr std::size_t kDeviceNameCapacity = 4096;

// A wait never stands for more than this many polls, so that a process stopped for a while
// (a debugger, a suspended laptop) cannot overflow a caller's count.
constexpr std::uint32_t kMostPollsPerWait = 1000000;

constexpr int kSlotCount = kPortCount + 1;  // the table, and the named port

constexpr std::array<PortHandle, kSlotCount> all_closed() {
  std::array<PortHandle, kSlotCount> slots{};
  for (PortHandle& slot : slots) slot = kNoPort;
  return slots;
}

std::array<PortHandle, kSlotCount> Cport = all_closed();

// The device each index was last opened as, for the messages that name it.
char deviceNames[kSlotCount][kDeviceNameCapacity];
// The rate each index was last opened at, for the trace.
std::uint32_t slotRates[kSlotCount] = {};
// Why the named port's last open failed; None once it opened.
platform::OpenFailure namedPortFailure = platform::OpenFailure::None;

// The named port's index counts only while a port is named.
bool index_valid(int comport_number) {
  if (comport_number == platform::kNamedPortIndex) return platform::port_is_named();
  return static_cast<unsigned>(comport_number) <= static_cast<unsigned>(kPortCount - 1);
}

std::uint32_t slot_rate(int comport_number) {
  return index_valid(comport_number) ? slotRates[static_cast<std::size_t>(comport_number)] : 0;
}

// Callers pass only indexes they opened; any other index acts on no port, as a failed open does.
PortHandle slot(int comport_number) {
  return index_valid(comport_number) ? Cport[static_cast<std::size_t>(comport_number)] : kNoPort;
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
bool build_line_settings(int comport_number, int baudrate, const char* mode, platform::LineSettings* line) {
  if (!index_valid(comport_number)) {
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

void explain_mismatch(int comport_number, const platform::LineSettings& wanted,
                      const platform::LineSettings& observed) {
  char wantedText[32];
  char observedText[32];
  describe_line(wanted, wantedText, sizeof wantedText);
  describe_line(observed, observedText, sizeof observedText);
  platform::print_error(serial_messages::kPortLineMismatch, deviceNames[comport_number], wantedText, observedText);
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

PortHandle open_device(int comport_number, bool held_here) {
  char* device = deviceNames[comport_number];
  device[0] = '\0';
  platform::OpenFailure why = platform::OpenFailure::NotFound;
  PortHandle port = platform::port_device_name(comport_number, device, kDeviceNameCapacity)
                        ? platform::serial_open(device, &why)
                        : kNoPort;
  if (comport_number == platform::kNamedPortIndex) {
    // The one line that says so names the port, and comes from the caller.
    namedPortFailure = port == kNoPort ? why : platform::OpenFailure::None;
    return port;
  }
  if (port == kNoPort) {
    platform::print("%s", serial_messages::kPortOpenFailed);
    // Refused because this program still holds it from an earlier open: nobody else to blame.
    if (!held_here) explain_refusal(device, why);
  }
  return port;
}

}  // namespace

int RS232_OpenComport(int comport_number, int baudrate, const char* mode) {
  platform::LineSettings line;
  if (!build_line_settings(comport_number, baudrate, mode, &line)) return 1;
  PortHandle port = open_device(comport_number, Cport[static_cast<std::size_t>(comport_number)] != kNoPort);
  Cport[static_cast<std::size_t>(comport_number)] = port;
  if (port == kNoPort) return 1;
  slotRates[static_cast<std::size_t>(comport_number)] = line.rate;
  platform::LineSettings observed = line;
  platform::ConfigFailure failure = platform::serial_configure(port, line, &observed);
  if (failure != platform::ConfigFailure::None) {
    platform::print("%s", config_failure_message(failure));
    if (failure == platform::ConfigFailure::Mismatch) explain_mismatch(comport_number, line, observed);
    platform::serial_close(port);
    Cport[static_cast<std::size_t>(comport_number)] = kNoPort;
    return 1;
  }
  return 0;
}

int RS232_PollComport(int comport_number, unsigned char* buf, int size) {
  int n = platform::serial_read(slot(comport_number), buf, size);
  if (n > 0) trace_exchange("received", slot_rate(comport_number), buf, n);
  return n;
}

int RS232_SendBuf(int comport_number, const unsigned char* buf, int size) {
  trace_exchange("sent", slot_rate(comport_number), buf, size);
  return platform::serial_write(slot(comport_number), buf, size);
}

void RS232_drain(int comport_number) { platform::serial_drain(slot(comport_number)); }

void RS232_flushRX(int comport_number) {
  trace_exchange("discarded", slot_rate(comport_number), nullptr, 0);
  platform::serial_discard_input(slot(comport_number));
}

void RS232_CloseComport(int comport_number) {
  if (!index_valid(comport_number)) return;
  platform::serial_close(Cport[static_cast<std::size_t>(comport_number)]);
  Cport[static_cast<std::size_t>(comport_number)] = kNoPort;
}

bool RS232_PortNamed() { return platform::port_is_named(); }

void RS232_NamePort(const char* name) { platform::name_port(name); }

bool RS232_TraceTo(const char* path) { return trace_begin(path); }

void RS232_EndTrace() { trace_end(); }

const char* RS232_NamedPortText() { return platform::named_port(); }

const char* RS232_NamedPortSource() { return platform::named_port_source(); }

const char* RS232_NamedPortOpenFailure() {
  switch (namedPortFailure) {
    case platform::OpenFailure::None: return nullptr;
    case platform::OpenFailure::NotFound: return serial_messages::kNoSuchDevice;
    case platform::OpenFailure::Permission: return serial_messages::kNoPermission;
    case platform::OpenFailure::Busy: return serial_messages::kInUse;
    case platform::OpenFailure::OwnTerminal: return serial_messages::kOwnTerminal;
    case platform::OpenFailure::NotAPort: return serial_messages::kNotAPort;
    case platform::OpenFailure::Other: break;
  }
  return serial_messages::kCannotOpen;
}

void RS232_ReleasePorts(int keep_index) { platform::serial_release_all(slot(keep_index)); }

bool RS232_PortGone(int comport_number) {
  PortHandle port = slot(comport_number);
  return port != kNoPort && platform::serial_gone(port);
}

const char* RS232_PortName(int comport_number) {
  if (!index_valid(comport_number)) return "";
  // Windows names its ports \\.\COMn; people know them as COMn.
  const char* name = deviceNames[comport_number];
  return std::strncmp(name, "\\\\.\\", 4) == 0 ? name + 4 : name;
}

std::uint32_t RS232_WaitIdle(int comport_number) {
  std::uint64_t start = platform::monotonic_us();
  if (platform::serial_wait_input(slot(comport_number), kRs232IdleSliceUs)) return 1;
  std::uint64_t polls = (platform::monotonic_us() - start) / kRs232EmptyPollCostUs;
  if (polls < 1) return 1;
  return polls > kMostPollsPerWait ? kMostPollsPerWait : static_cast<std::uint32_t>(polls);
}
