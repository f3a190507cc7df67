// The command line: options in any order before the ROM (the port, the trace, --quick, --update,
// --repeat, the mode), then the mode's files. What it does not understand is refused before any port or
// file is touched, with exit status 2 and one line on standard error.
#pragma once

#include <cstdint>

#include "app/choices.h"

// Why a command line was refused: a printf format for standard error, with the argument it names.
struct Refusal {
  const char* format = nullptr;  // nullptr: the command line was taken
  const char* argument = nullptr;
};

// Options come in any order before the first operand, which ends them (as does "--"):
// --port=PORT and -pPORT, --trace=LOG. The C library's getopt_long does the reading.
Refusal parse_command_line(int argc, char* argv[], CommandLine* line);

// A size for --read: a multiple of 64 KiB from 64 KiB to 8 MiB, in bytes or with a K or M suffix.
bool parse_read_size(const char* text, std::uint32_t* size);
