// The settings file config.ini, and the search for the board: the saved port first, then a scan
// of every port, each probed at both rates.
#include <climits>
#include <cstdio>

#include "messages.h"
#include "platform/files.h"
#include "protocol.h"
#include "rs232.h"
#include "setup.h"

namespace {

constexpr const char* kConfigName = "config.ini";
constexpr int kConfigValues = 3;

// Reads one number as "%d" would, except that a number too large for an int saturates instead
// of being undefined.
bool read_decimal(std::FILE* file, std::int32_t* value) {
  int c = std::fgetc(file);
  while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') c = std::fgetc(file);
  bool negative = c == '-';
  if (c == '-' || c == '+') c = std::fgetc(file);
  if (c < '0' || c > '9') return false;
  std::int64_t magnitude = 0;
  for (; c >= '0' && c <= '9'; c = std::fgetc(file)) {
    if (magnitude <= INT_MAX) magnitude = magnitude * 10 + (c - '0');
  }
  if (c != EOF) std::ungetc(c, file);
  std::int64_t signedValue = negative ? -magnitude : magnitude;
  if (signedValue > INT_MAX) signedValue = INT_MAX;
  if (signedValue < INT_MIN) signedValue = INT_MIN;
  *value = static_cast<std::int32_t>(signedValue);
  return true;
}

std::int32_t one_based_to_index(std::int32_t number) { return number == INT_MIN ? INT_MIN : number - 1; }

bool mode_answer_shows_board() {
  std::uint8_t mode = request_value(protocol::kCartridgeMode);
  return mode == 1 || mode == 2;
}

// The scan probes without discarding first; the saved port's probe discards stale input.
bool probe_finds_board() {
  set_mode(protocol::kStop);
  return mode_answer_shows_board();
}

bool probe_after_discard_finds_board() {
  set_mode(protocol::kStop);
  RS232_flushRX(cport_nr);
  return mode_answer_shows_board();
}

bool saved_port_finds_board() {
  if (RS232_OpenComport(cport_nr, protocol::kBaseRate, protocol::kLineMode) != 0) return false;
  if (probe_after_discard_finds_board()) return true;
  RS232_CloseComport(cport_nr);
  bdrate = protocol::kFastRate;
  if (RS232_OpenComport(cport_nr, protocol::kFastRate, protocol::kLineMode) == 0 &&
      probe_after_discard_finds_board()) {
    return true;
  }
  bdrate = protocol::kBaseRate;
  return false;
}

bool scan_finds_board() {
  for (int index = 0; index < kRs232PortCount; ++index) {
    if (RS232_OpenComport(index, bdrate, protocol::kLineMode) != 0) continue;
    cport_nr = index;
    if (probe_finds_board()) return true;
    RS232_CloseComport(index);
    if (RS232_OpenComport(index, protocol::kFastRate, protocol::kLineMode) != 0) continue;
    if (probe_finds_board()) return true;
  }
  return false;
}

}  // namespace

void read_config() {
  std::FILE* file = platform::open_regular_file(kConfigName, "rt");
  if (file == nullptr) {
    std::fprintf(stderr, "%s", messages::kConfigNotFound);
    return;
  }
  std::int32_t values[kConfigValues] = {};
  int count = 0;
  while (count < kConfigValues && read_decimal(file, &values[count])) ++count;
  std::fclose(file);
  switch (count) {
    case 0:
      cport_nr = one_based_to_index(cport_nr);
      break;
    case 1:
      std::fprintf(stderr, "%s", messages::kConfigCorrupt);
      cport_nr = values[0];
      break;
    default:
      cport_nr = one_based_to_index(values[0]);
      bdrate = values[1];
      if (count == kConfigValues) pauseWhenCompleted = values[2];
      break;
  }
}

void write_config() {
  char text[64];
  int length = std::snprintf(text, sizeof text, "%d\n%d\n%d\n", cport_nr + 1, bdrate, pauseWhenCompleted);
  if (length > 0) platform::replace_file(kConfigName, text, static_cast<std::size_t>(length));
}

bool com_test_port() {
  bdrate = protocol::kBaseRate;
  // A port the user named is probed as the saved one is, alone: no scan, no settings file.
  if (RS232_PortNamed()) {
    cport_nr = kRs232NamedPort;
    return saved_port_finds_board();
  }
  if (saved_port_finds_board()) return true;
  if (!scan_finds_board()) return false;
  write_config();
  return true;
}
