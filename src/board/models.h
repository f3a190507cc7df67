// The boards the tool knows, by the PCB version code they answer: one row per code range, with
// what each board takes. Every gate on a PCB code asks this table; nothing else names a code.
#pragma once

#include <cstdint>

struct BoardModel {
  std::uint8_t firstCode;
  std::uint8_t lastCode;
  const char* name;         // as the version line shows it
  bool powerSwitch;         // the cartridge power commands, its query, and the done and error LEDs
  bool ledArray;            // the LED-array progress display and its wake-up
  bool speedStep;           // the speed-up to the fast rate
  bool powerUp;             // the '3' command before the cartridge power-up
  bool drivable;            // the tool can write a cartridge through it
};

// The row for a code. A code in no row is a board the tool does not know: no name, none of the
// board-level commands, and the version gate of its firmware alone.
const BoardModel& board_model(std::uint8_t code);
// The name of a code's board, or nullptr for a code in no row.
const char* board_model_name(std::uint8_t code);

// Whether the tool can drive a board of this PCB code and firmware version, and why not.
enum class BoardGate : std::uint8_t { Drivable, PcbUnsupported, FirmwareL1, FirmwareTooOld };
// Firmware L1 answers version 0; the cartridge commands need R9 or later.
constexpr std::uint8_t kFirmwareL1Version = 0;
constexpr std::uint8_t kLeastFirmware = 9;
BoardGate board_gate(std::uint8_t code, std::uint8_t firmware);

bool pcb_takes_power_commands(std::uint8_t code);
bool pcb_is_led_array(std::uint8_t code);
bool pcb_takes_speed_step(std::uint8_t code);
bool pcb_takes_power_up(std::uint8_t code);
bool pcb_is_drivable(std::uint8_t code);
