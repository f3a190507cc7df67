// Finding the board: the settings file config.ini, the probe of the saved port at both rates,
// the scan of every port, and the step up to the fast rate.
#pragma once

#include <cstdint>

#include "board/link.h"
#include "board/models.h"

// The three values of config.ini, as the process starts with them when there is no file.
struct Config {
  std::int32_t port = kFirstTriedPort;
  std::int32_t rate = protocol::kBaseRate;
  std::int32_t pauseWhenCompleted = 1;  // read and written back unchanged
};

// Applies config.ini in the working directory to config; says on standard error when there is
// none or it is corrupt.
void read_config(Config* config);
// Writes the link's port and rate and the third value into config.ini.
void write_config(const BoardLink& link, std::int32_t pause_when_completed);

// Names the board's port: the command line's -p/--port where it names one, or else the
// environment variable KORVANE_PORT. A named port alone is tried, and config.ini is neither read
// nor written.
void name_board_port(BoardLink* link, const char* command_line_port);
bool board_port_named(const BoardLink& link);
// Every byte on the line from here on goes into the trace file at path, which appears when the
// trace ends; false when it cannot be written. The end is safe in an interrupt handler.
bool trace_line_to(const char* path);
// Puts the trace in place; a run that never used a port leaves the earlier file as it was. False
// when the trace's writes failed: the earlier file is left as it was too.
bool end_line_trace();
// Whether the file at path is a trace that a new one may replace.
bool is_line_trace(const char* path);
// The settings file, in the working directory.
constexpr const char* kConfigFileName = "config.ini";

// The named port: as the user wrote it, where it came from ("--port" or "KORVANE_PORT"), and why
// it could not be opened (nullptr when it opened).
struct NamedPort {
  const char* text;
  const char* source;
  const char* openFailure;
};
NamedPort board_named_port(const BoardLink& link);
bool board_port_is_the_named_one(const BoardLink& link);

// Looks for the board: the named port alone where one is named; otherwise the link's port (as
// config.ini left it) at both rates, then every port, remembering in config.ini the one that
// answered. True with link->port and link->rate set once the board has answered.
bool com_test_port(BoardLink* link, std::int32_t pause_when_completed);

enum class SpeedStep { NotTaken, Raised, ReopenFailed };

// What the board says it is, asked the same way by the start-up and by the port list: its PCB
// code and firmware version (kept in the link), the model's name (nullptr for a code the tool
// does not know), and whether the tool can drive it.
struct BoardIdentity {
  const char* modelName = nullptr;
  BoardGate gate = BoardGate::Drivable;
  SpeedStep step = SpeedStep::NotTaken;  // the start-up's step up to the fast rate
};
// The start-up's identification of the board com_test_port found: the cartridge mode asked as the
// board expects, the PCB version, the LED-array board woken, the step up to the fast rate where
// the board takes it, then the firmware version.
BoardIdentity identify_board(BoardLink* link);

// A port of the port list, probed as the start-up probes it (at both rates) and, where a board
// answers, asked its PCB and firmware versions: nothing else is sent, so a board is left at its
// start-up rate. The port is closed after; one held by another program is left to it.
struct PortProbe {
  const char* unopenable = nullptr;  // why it did not open or take the line's settings
  bool answered = false;
  std::uint8_t pcb = 0;
  std::uint8_t firmware = 0;
  BoardIdentity board;
};
PortProbe probe_listed_port(const char* device);
// Every serial port the system knows, with its USB adapter: the ports a board may be on; room
// for platform::kMostListedPorts of them is the most any list needs.
using ListedPort = Rs232ListedPort;
int list_board_ports(ListedPort* ports, int capacity);

// Moves a board that takes it to the fast rate, reopening the port at that rate.
SpeedStep raise_link_speed(BoardLink* link);

// At the end of the program: every port left usable by others, the board's keeping its settings.
// Safe in an interrupt handler.
void board_release_ports(const BoardLink& link);
