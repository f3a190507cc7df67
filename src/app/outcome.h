// How a step of the run ends: it goes on, or the run ends in one of a few ways. The steps return
// one of these up to the top of the run, which alone prints it, sends what it asks of the board,
// waits for Enter and ends the program.
#pragma once

#include <cstdint>

enum class Ending : std::uint8_t {
  None,               // the step did its work: the run goes on
  Completed,          // the done LED, the power-down, "Completed.", exit status 0
  NoRom,              // exit status 0: nothing asked of the board
  Stopped,            // exit status 1, nothing more sent to the board
  Failed,             // the error LED, exit status 1
  FailedPoweredDown,  // the error LED and the power-down, exit status 1
  // A run of cartridges, each ended on its own and tallied: no board command and no closing
  // wait; exit status 0, or 1 when one failed.
  Tallied,
  TalliedWithFailures,
};

struct Outcome {
  Ending ending = Ending::None;
  const char* message = nullptr;  // printed as it stands, before the board commands
  bool portWentAway = false;      // the line naming the port comes first
};

constexpr Outcome kGoOn{};

constexpr bool goes_on(const Outcome& outcome) { return outcome.ending == Ending::None; }
