// What each board the virtual board can be takes, by its PCB code: written here apart from the
// tool's own model table, so that a wrong row there shows as a command the board refuses.
#pragma once

#include <cstdint>

namespace sim {

struct PcbRow {
  std::uint8_t firstCode;
  std::uint8_t lastCode;
  bool powerSwitch;  // the cartridge's power and its query, the done and error LEDs
  bool ledArray;     // the wake-up and the LED commands
  bool speedStep;    // the step up to the fast rate
  bool prepare;      // the '3' before the power-up
};

//                          first last  power  leds   speed  prepare
constexpr PcbRow kPcbRows[] = {
    {4, 4, false, false, false, true},
    {5, 89, true, false, true, true},
    {90, 90, false, true, false, true},
    {101, 101, false, false, true, false},
};

// A code in no row takes none of these.
inline PcbRow pcb_row(std::uint8_t code) {
  for (const PcbRow& row : kPcbRows) {
    if (code >= row.firstCode && code <= row.lastCode) return row;
  }
  return PcbRow{code, code, false, false, false, false};
}

}  // namespace sim
