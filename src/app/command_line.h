// The command line: options that go before everything else (the port, the trace, --quick), then
// the mode and its files. What it does not understand is refused before any port or file is touched.
#pragma once

enum class Mode { Flash, Verify, Compare, Read, Info, Help, Version };

struct CommandLine {
  Mode mode = Mode::Flash;
  const char* port = nullptr;   // -p/--port PORT
  const char* trace = nullptr;  // --trace FILE
  bool quick = false;           // --quick: erase only the sectors under the image
  bool repeat = false;          // --repeat: one cartridge after another on one connection
  // The mode's own arguments: the ROM, FILE [SIZE], or the --info files. A drag and drop of
  // several files flashes the first.
  char** operands = nullptr;
  int operandCount = 0;
};

// Why a command line was refused: a printf format for standard error, with the argument it names.
struct Refusal {
  const char* format = nullptr;  // nullptr: the command line was taken
  const char* argument = nullptr;
};

Refusal parse_command_line(int argc, char* argv[], CommandLine* line);
