#include "rs232.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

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

constexpr std::array<PortHandle, kPortCount> all_closed() {
  std::array<PortHandle, kPortCount> slots{};
  for (PortHandle& slot : slots) slot = kNoPort;
  return slots;
}

std::array<PortHandle, kPortCount> Cport = all_closed();

// The settings text of the last open: six key=value pairs, at most 49 characters.
char mode_str[50];

bool index_valid(int comport_number) {
  return static_cast<unsigned>(comport_number) <= static_cast<unsigned>(kPortCount - 1);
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

const char* parity_text(char letter) {
  switch (letter) {
    case 'N': case 'n': return " parity=n";
    case 'E': case 'e': return " parity=e";
    case 'O': case 'o': return " parity=o";
    default: return nullptr;
  }
}

// Fills mode_str from the rate and the three-letter mode, or prints why it cannot.
bool build_settings_text(int comport_number, int baudrate, const char* mode) {
  if (!index_valid(comport_number)) {
    std::printf("illegal comport number\n");
    return false;
  }
  if (!rate_accepted(baudrate)) {
    std::printf("invalid baudrate\n");
    return false;
  }
  std::snprintf(mode_str, sizeof mode_str, "baud=%d", baudrate);
  if (std::strlen(mode) != 3) {
    std::printf("invalid mode \"%s\"\n", mode);
    return false;
  }
  if (mode[0] < '5' || mode[0] > '8') {
    std::printf("invalid number of data-bits '%c'\n", mode[0]);
    return false;
  }
  const char* parity = parity_text(mode[1]);
  if (parity == nullptr) {
    std::printf("invalid parity '%c'\n", mode[1]);
    return false;
  }
  if (mode[2] != '1' && mode[2] != '2') {
    std::printf("invalid number of stop bits '%c'\n", mode[2]);
    return false;
  }
  std::size_t used = std::strlen(mode_str);
  std::snprintf(mode_str + used, sizeof mode_str - used, " data=%c%s stop=%c dtr=on rts=on", mode[0], parity,
                mode[2]);
  return true;
}

const char* config_failure_message(platform::ConfigFailure failure) {
  switch (failure) {
    case platform::ConfigFailure::Settings: return "unable to set comport dcb settings\n";
    case platform::ConfigFailure::Apply: return "unable to set comport cfg settings\n";
    default: return "unable to set comport time-out settings\n";
  }
}

// A port that exists but is refused gets one more line, naming the device, the reason and, for
// permission, the fix; a port that does not exist gets none, so a scan stays quiet.
void explain_refusal(const char* device, platform::OpenFailure why) {
  if (why == platform::OpenFailure::Permission) {
    std::printf("%s: permission denied. Join the group that owns it (dialout on most systems, uucp on Arch: "
                "sudo usermod -aG dialout $USER), then log in again.\n",
                device);
  } else if (why == platform::OpenFailure::Busy) {
    std::printf("%s: in use by another program (a terminal, a modem manager, or another ws-flasher).\n", device);
  }
}

PortHandle open_device(int comport_number, bool held_here) {
  char device[kDeviceNameCapacity] = "";
  platform::OpenFailure why = platform::OpenFailure::NotFound;
  PortHandle port = platform::port_device_name(comport_number, device, sizeof device)
                        ? platform::serial_open(device, &why)
                        : kNoPort;
  if (port == kNoPort) {
    std::printf("unable to open comport\n");
    // Refused because this program still holds it from an earlier open: nobody else to blame.
    if (!held_here) explain_refusal(device, why);
  }
  return port;
}

}  // namespace

int RS232_OpenComport(int comport_number, int baudrate, const char* mode) {
  if (!build_settings_text(comport_number, baudrate, mode)) return 1;
  PortHandle port = open_device(comport_number, Cport[static_cast<std::size_t>(comport_number)] != kNoPort);
  Cport[static_cast<std::size_t>(comport_number)] = port;
  if (port == kNoPort) return 1;
  platform::ConfigFailure failure = platform::serial_configure(port, mode_str);
  if (failure != platform::ConfigFailure::None) {
    std::printf("%s", config_failure_message(failure));
    platform::serial_close(port);
    Cport[static_cast<std::size_t>(comport_number)] = kNoPort;
    return 1;
  }
  return 0;
}

int RS232_PollComport(int comport_number, unsigned char* buf, int size) {
  return platform::serial_read(slot(comport_number), buf, size);
}

int RS232_SendByte(int comport_number, unsigned char byte) {
  platform::serial_write(slot(comport_number), &byte, 1);
  return 0;
}

int RS232_SendBuf(int comport_number, const unsigned char* buf, int size) {
  return platform::serial_write(slot(comport_number), buf, size);
}

void RS232_cputs(int comport_number, const char* text) {
  for (const char* c = text; *c != '\0'; ++c) RS232_SendByte(comport_number, static_cast<unsigned char>(*c));
}

void RS232_drain(int comport_number) { platform::serial_drain(slot(comport_number)); }

void RS232_flushRX(int comport_number) {
  platform::serial_discard_input(slot(comport_number));
}

void RS232_CloseComport(int comport_number) {
  if (!index_valid(comport_number)) return;
  platform::serial_close(Cport[static_cast<std::size_t>(comport_number)]);
  Cport[static_cast<std::size_t>(comport_number)] = kNoPort;
}

std::uint32_t RS232_WaitIdle(int comport_number) {
  std::uint64_t start = platform::monotonic_us();
  if (platform::serial_wait_input(slot(comport_number), kRs232IdleSliceUs)) return 1;
  std::uint64_t polls = (platform::monotonic_us() - start) / kRs232EmptyPollCostUs;
  if (polls < 1) return 1;
  return polls > kMostPollsPerWait ? kMostPollsPerWait : static_cast<std::uint32_t>(polls);
}
