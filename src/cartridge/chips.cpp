// The row of an identification.
#include "cartridge/chips.h"

const Chip* chip_for_id(const std::uint8_t (&id)[kFlashIdLength]) {
  for (const Chip& chip : kChips) {
    if (chip.maker == id[kMakerByte] && chip.device == id[kDeviceByte]) return &chip;
  }
  // Reached only when no row matches as a pair: 0xC2 with 0x7E takes the first row, by maker.
  for (const Chip& chip : kChips) {
    if (chip.maker == id[kMakerByte] || chip.device == id[kDeviceByte]) return &chip;
  }
  return nullptr;
}
