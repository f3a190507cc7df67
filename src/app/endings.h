// How a run ends. Each step returns an Outcome up to the top of the run: it goes on, or the run
// ends in one of the endings below. The table says, for each, what the ending asks: its words,
// its LED, the power-down, the closing wait and the exit status. The top of the run alone carries
// it out, the single run and each cartridge of --repeat by the same rows.
#pragma once

#include <cstdint>

#include "cartridge/session.h"

enum class Ending : std::uint8_t {
  None,            // the step did its work: the run goes on
  Completed,       // the cartridge written (and verified), or read into its file
  NoRom,           // started with no ROM, as when a shortcut is opened with nothing dropped on it
  Stopped,         // ended before the cartridge's work, or cut off by a board that went away
  WriteFailed,     // the erase or the writing failed
  // The same in --quick or --update, whose failures all power the cartridge down; the plain run's
  // time-outs leave it as they always have.
  WriteFailedPoweredDown,
  ReadBackFailed,  // a read pass (verify, compare, dump) failed or found differences
  Tallied,         // a run of cartridges, each ended on its own: none failed
  TalliedWithFailures,
  Shown,           // the help, the version or the --info reports, each file read
  InfoFailed,      // an --info report on a file that could not be read
  Refused,         // the command line was refused
  TraceUnwritable, // the trace file could not be opened
};

enum class EndingWait : std::uint8_t {
  None,
  Closing,    // the closing wait for Enter
  OwnWindow,  // only in a console window opened for the program alone
};

struct EndingRow {
  Ending ending;
  const char* words;  // said last, after the board commands; nullptr: none
  CartridgeLight led;
  bool powerDown;     // the cartridge powered down (each --repeat cartridge is, whatever its ending)
  bool keepsFile;     // a file begun by the run stays; otherwise it is removed
  EndingWait wait;
  int status;
};

const EndingRow& ending_row(Ending ending);

struct Outcome {
  Ending ending = Ending::None;
  const char* message = nullptr;  // printed as it stands, before the board commands
  bool portWentAway = false;      // the line naming the port comes first
};

constexpr Outcome kGoOn{};

constexpr bool goes_on(const Outcome& outcome) { return outcome.ending == Ending::None; }
