// What a command line chose: the mode, the port, the trace, the flags and the mode's files.
#pragma once

#include <cstdint>

#include "app/mode.h"

// The room for the words a refusal names that are not an argument as it stands.
constexpr int kOptionWordCapacity = 64;
constexpr int kRefusalTextCapacity = 256;

struct CommandLine {
  Mode mode = Mode::Flash;
  const char* port = nullptr;   // -p/--port PORT
  const char* trace = nullptr;  // --trace LOG
  bool quick = false;           // --quick: erase only the sectors under the image
  bool repeat = false;          // --repeat: one cartridge after another on one connection
  bool update = false;          // --update: only the sectors that differ from the image are written
  bool force = false;           // --force: --read may replace a file that exists
  bool noWait = false;          // --no-wait: no closing wait at any ending
  const char* dat = nullptr;     // --dat PATH: a DAT file, or a folder of them
  const char* format = nullptr;  // --format FORMAT, as given
  bool json = false;              // --format json: --list-ports and --info as one JSON document
  bool quiet = false;           // -q, --quiet: only warnings, errors and the ending's words
  std::uint32_t readSize = 0;   // --read FILE SIZE, in bytes; 0: the size the cartridge's footer gives
  // The mode's own arguments: the ROM, FILE [SIZE], or the --info files. A drag and drop of
  // several files flashes the first.
  char** operands = nullptr;
  int operandCount = 0;
  // The words a refusal names that are not an argument as it stands: the option as the user
  // wrote it ("--trace" of "--trace=x"), and an ambiguous option's candidates. They live as long
  // as the command line, for the refusal printed after the reading.
  char optionWord[kOptionWordCapacity] = {};
  char refusalText[kRefusalTextCapacity] = {};
};
