// The board models' table.
#include "board/models.h"

namespace {

//                                   first last  name         power  leds   speed  prepare drivable
constexpr BoardModel kModels[] = {
    {1, 1, "v1.0", false, false, false, false, false},
    {2, 2, "v1.1/v1.2", false, false, false, false, true},
    {4, 4, "v1.3", false, false, false, true, true},
    {5, 89, "v1.4", true, false, true, true, true},
    {90, 90, "Vesk", false, true, false, true, true},
    {100, 100, "Plon", false, false, false, false, true},
    {101, 101, "Plon v1.1", false, false, true, false, true},
};

// Returned when the search fails, so its range is never compared. It is drivable so that
// board_gate goes on to judge an unknown board by its firmware.
constexpr BoardModel kUnknownModel{0, 255, nullptr, false, false, false, false, true};

}  // namespace

// Walks the rows in order and takes the first whose range holds the code, both ends included.
// Codes between rows, such as 3 or 95, get kUnknownModel, so the reference is always to a constant
// that outlives the call.
const BoardModel& board_model(std::uint8_t code) {
  for (const BoardModel& model : kModels) {
    if (code >= model.firstCode && code <= model.lastCode) return model;
  }
  return kUnknownModel;
}

const char* board_model_name(std::uint8_t code) { return board_model(code).name; }

BoardGate board_gate(std::uint8_t code, std::uint8_t firmware) {
  if (!pcb_is_drivable(code)) return BoardGate::PcbUnsupported;
  // Tested before the least version: 0 is below 9 as well and would otherwise be told as
  // FirmwareTooOld.
  if (firmware == kFirmwareL1Version) return BoardGate::FirmwareL1;
  if (firmware < kLeastFirmware) return BoardGate::FirmwareTooOld;
  return BoardGate::Drivable;
}

bool pcb_takes_power_commands(std::uint8_t code) { return board_model(code).powerSwitch; }
bool pcb_is_led_array(std::uint8_t code) { return board_model(code).ledArray; }
bool pcb_takes_speed_step(std::uint8_t code) { return board_model(code).speedStep; }
bool pcb_takes_power_up(std::uint8_t code) { return board_model(code).powerUp; }
bool pcb_is_drivable(std::uint8_t code) { return board_model(code).drivable; }
