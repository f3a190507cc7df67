// The run modes and the flags that shape them: one row each, which the command line's checks, the
// run, the interrupt's words and the help are all made from. A mode is added by its row and its
// run function.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/choices.h"
#include "app/endings.h"
#include "app/mode.h"
#include "board/link.h"

// How a mode reaches its work: shown at once (before any trace), without the board, or through
// the board's connection.
enum class Door : std::uint8_t { Shown, NoBoard, Board };

// What Ctrl-C in the mode ends with. Unset is no row at all, which the table does not allow.
enum class InterruptEnd : std::uint8_t { Unset, Quiet, Told };

// A mode's work; link is nullptr for the modes that reach no board.
using ModeRun = Outcome (*)(BoardLink* link, const CommandLine& line);

// The modes' bits, for the flags that go with some of them.
constexpr std::uint32_t mode_bit(Mode mode) { return 1u << static_cast<std::uint32_t>(mode); }
constexpr std::uint32_t kWritingModes = mode_bit(Mode::Flash) | mode_bit(Mode::Verify);
constexpr std::uint32_t kBoardModes = kWritingModes | mode_bit(Mode::Compare) | mode_bit(Mode::Read);
constexpr std::uint32_t kRunModes = kWritingModes | mode_bit(Mode::Compare) | mode_bit(Mode::Read) |
                                    mode_bit(Mode::Info) | mode_bit(Mode::ListPorts);

struct ModeRow {
  Mode mode;
  const char* option;  // nullptr: the plain run
  const char* synopsis;  // after the program's name; nullptr: on another row's line
  int leastOperands;  // fewer is refused, naming the option
  int mostOperands;
  Door door;
  InterruptEnd interrupt;
  const char* interruptedLine;  // said before status 130, when Told
  ModeRun run;
  const char* help;  // its paragraph in --help; nullptr: none
};

// A flag: the modes it goes with, and the refusal elsewhere (a format naming the option).
struct FlagRow {
  const char* option;
  const char* label;  // as --help heads its paragraph
  std::uint32_t modes;
  const char* refusal;
  bool (*given)(const CommandLine& line);
  // A flag it does not go with, and the refusal of the two; nullptr: none.
  bool (*clashes)(const CommandLine& line);
  const char* clashRefusal;
  const char* interruptedLine;  // where it changes what Ctrl-C says; nullptr: the mode's
  const char* help;
};

const ModeRow& mode_row(Mode mode);
// The refusal of a second mode, a format naming the option: every mode the table has an option
// for, but the help and the version, which answer whatever follows them.
const char* one_mode_format();
const ModeRow* mode_rows(std::size_t* count);
const FlagRow* flag_rows(std::size_t* count);

// What Ctrl-C leaves undone in the line's run, said before status 130; nullptr where it ends
// quietly with 0, as the plain run always has.
const char* interrupted_line(const CommandLine& line);

// The modes' run functions, at the top of the run, where each hands its work on.
Outcome run_flash(BoardLink* link, const CommandLine& line);
Outcome run_read(BoardLink* link, const CommandLine& line);
Outcome run_info(BoardLink* link, const CommandLine& line);
Outcome run_list_ports(BoardLink* link, const CommandLine& line);
Outcome run_help(BoardLink* link, const CommandLine& line);
Outcome run_version(BoardLink* link, const CommandLine& line);
