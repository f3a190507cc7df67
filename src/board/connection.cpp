// The settings file config.ini, and the search for the board: the saved port first, then a scan
// of every port, each probed at both rates.
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "board/connection.h"

#include "board/board_messages.h"
#include "board/channel.h"
#include "board/commands.h"
#include "board/models.h"
#include "board/protocol.h"
#include "platform/files.h"
#include "serial/rs232.h"
#include "serial/trace.h"
#include "platform/console.h"

namespace {

constexpr const char* kConfigName = kConfigFileName;
constexpr int kConfigValues = 3;
constexpr std::uint16_t kSpeedStepPauseMs = 200;
constexpr const char* kNamedPortVariable = "KORVANE_PORT";
constexpr const char* kNamedByVariable = "named by KORVANE_PORT";
constexpr const char* kNamedByOption = "named by --port";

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

bool mode_answer_shows_board(const BoardLink& link) {
  std::uint8_t mode = request_value(link, protocol::kCartridgeMode);
  return mode == 1 || mode == 2;
}

// The scan probes without discarding first; the saved port's probe discards stale input.
bool probe_finds_board(const BoardLink& link) {
  set_mode(link, protocol::kStop);
  return mode_answer_shows_board(link);
}

bool probe_after_discard_finds_board(const BoardLink& link) {
  set_mode(link, protocol::kStop);
  com_discard_input(link);
  return mode_answer_shows_board(link);
}

bool saved_port_finds_board(BoardLink* link) {
  if (RS232_OpenComport(&link->serial, link->port, protocol::kBaseRate, protocol::kLineMode) != 0) return false;
  if (probe_after_discard_finds_board(*link)) return true;
  RS232_CloseComport(&link->serial);
  link->rate = protocol::kFastRate;
  if (RS232_OpenComport(&link->serial, link->port, protocol::kFastRate, protocol::kLineMode) == 0 &&
      probe_after_discard_finds_board(*link)) {
    return true;
  }
  link->rate = protocol::kBaseRate;
  return false;
}

bool scan_finds_board(BoardLink* link) {
  for (int index = 0; index < kRs232PortCount; ++index) {
    if (RS232_OpenComport(&link->serial, index, link->rate, protocol::kLineMode) != 0) continue;
    link->port = index;
    if (probe_finds_board(*link)) return true;
    RS232_CloseComport(&link->serial);
    if (RS232_OpenComport(&link->serial, index, protocol::kFastRate, protocol::kLineMode) != 0) continue;
    if (probe_finds_board(*link)) return true;
    RS232_GiveBackComport(&link->serial);
  }
  return false;
}

// The identification both the start-up and the port list make; only the start-up's run goes on
// to the board's wake-up and its fast rate.
BoardIdentity ask_versions(BoardLink* link, bool for_the_run) {
  BoardIdentity identity;
  link->pcb = request_value(*link, protocol::kPcbVersion);
  if (for_the_run) {
    vesk_wake_up(*link);
    identity.step = raise_link_speed(link);
  }
  link->firmware = request_value(*link, protocol::kFirmwareVersion);
  identity.modelName = board_model_name(link->pcb);
  identity.gate = board_gate(link->pcb, link->firmware);
  return identity;
}

}  // namespace

BoardIdentity identify_board(BoardLink* link) {
  com_discard_input(*link);
  // The cartridge mode answer is asked for as the board expects, and not needed after the search.
  request_value(*link, protocol::kCartridgeMode);
  return ask_versions(link, true);
}

void read_config(Config* config) {
  std::FILE* file = platform::open_regular_file(kConfigName, "rt");
  if (file == nullptr) {
    platform::print_error("%s", board_messages::kConfigNotFound);
    return;
  }
  std::int32_t values[kConfigValues] = {};
  int count = 0;
  while (count < kConfigValues && read_decimal(file, &values[count])) ++count;
  std::fclose(file);
  switch (count) {
    case 0:
      config->port = one_based_to_index(config->port);
      break;
    case 1:
      platform::print_error("%s", board_messages::kConfigCorrupt);
      config->port = values[0];
      break;
    default:
      config->port = one_based_to_index(values[0]);
      config->rate = values[1];
      if (count == kConfigValues) config->pauseWhenCompleted = values[2];
      break;
  }
}

void write_config(const BoardLink& link, std::int32_t pause_when_completed) {
  char text[64];
  int length = std::snprintf(text, sizeof text, "%d\n%d\n%d\n", link.port + 1, link.rate, pause_when_completed);
  if (length > 0) platform::replace_file(kConfigName, text, static_cast<std::size_t>(length));
}

void name_board_port(BoardLink* link, const char* command_line_port) {
  const char* variable = std::getenv(kNamedPortVariable);
  if (command_line_port != nullptr) {
    link->serial.named = command_line_port;
    link->namedBy = kNamedByOption;
  } else if (variable != nullptr && variable[0] != '\0') {
    link->serial.named = variable;
    link->namedBy = kNamedByVariable;
  }
}

bool board_port_named(const BoardLink& link) { return link.serial.named != nullptr; }

bool trace_line_to(const char* path) { return trace_begin(path); }

bool end_line_trace() { return trace_end() != TraceEnd::Unwritten; }

bool is_line_trace(const char* path) { return is_a_trace(path); }

NamedPort board_named_port(const BoardLink& link) {
  const char* shown = link.namedAs != nullptr ? link.namedAs : link.serial.named;
  return {shown, link.namedBy, RS232_OpenFailure(link.serial)};
}

bool board_port_is_the_named_one(const BoardLink& link) { return link.port == kRs232NamedPort; }

bool com_test_port(BoardLink* link, std::int32_t pause_when_completed) {
  link->rate = protocol::kBaseRate;
  // A port the user named is probed as the saved one is, alone: no scan, no settings file.
  if (board_port_named(*link)) {
    link->port = kRs232NamedPort;
    if (saved_port_finds_board(link)) return true;
    // No board there: the port is another device's, and goes back to it as it was.
    RS232_GiveBackComport(&link->serial);
    return false;
  }
  if (saved_port_finds_board(link)) return true;
  // The saved port stays held through the scan, which passes over it as it always has; then it
  // goes back to its device as it was.
  Rs232Port saved = link->serial;
  const bool found = scan_finds_board(link);
  if (!RS232_SamePort(saved, link->serial)) RS232_GiveBackComport(&saved);
  if (!found) return false;
  write_config(*link, pause_when_completed);
  return true;
}

int list_board_ports(ListedPort* ports, int capacity) { return RS232_ListPorts(ports, capacity); }

PortProbe probe_listed_port(const char* device) {
  BoardLink link;
  link.serial.named = device;
  link.serial.quiet = true;
  link.port = kRs232NamedPort;
  PortProbe probe;
  probe.answered = saved_port_finds_board(&link);
  probe.unopenable = RS232_OpenOrSetupFailure(link.serial);
  if (probe.answered) {
    probe.board = ask_versions(&link, false);
    probe.pcb = link.pcb;
    probe.firmware = link.firmware;
  }
  RS232_GiveBackComport(&link.serial);
  return probe;
}

SpeedStep raise_link_speed(BoardLink* link) {
  if (!pcb_takes_speed_step(link->pcb)) return SpeedStep::NotTaken;
  set_mode(*link, protocol::kSpeedUp);
  RS232_CloseComport(&link->serial);
  delay_ms(kSpeedStepPauseMs);
  if (RS232_OpenComport(&link->serial, link->port, protocol::kFastRate, protocol::kLineMode) != 0) {
    return SpeedStep::ReopenFailed;
  }
  return SpeedStep::Raised;
}

void board_release_ports(const BoardLink& link) { RS232_ReleasePorts(link.serial); }
