#include "sample_rom.h"

#include <cstring>
#include <iterator>

#include "cartridge/rom_image.h"

namespace sim {

std::vector<std::uint8_t> sample_rom(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> rom(size);
  std::uint32_t x = seed * 2654435761u + 12345u;
  for (std::uint8_t& byte : rom) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    byte = static_cast<std::uint8_t>(x);
  }
  if (size >= rom_image::kFooterLength) {
    // The footer: a far jump, publisher, colour flag, game id, version, ROM and save size, flags,
    // and a checksum over everything but itself. The ROM size code is the one for this size, or
    // for the next size up when the image has none of its own.
    std::uint8_t sizeCode = rom_image::kRomSizes[std::size(rom_image::kRomSizes) - 1].code;
    for (const rom_image::RomSize& entry : rom_image::kRomSizes) {
      if (entry.bytes >= size) {
        sizeCode = entry.code;
        break;
      }
    }
    std::uint8_t footer[14] = {0xEA, 0x00, 0x00, 0x00, 0xE0, 0x00, 0x01, 0x01, 0x07, 0x00, sizeCode, 0x00, 0x04, 0x00};
    std::memcpy(&rom[size - rom_image::kFooterLength], footer, sizeof footer);
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i + 2 < size; ++i) sum = static_cast<std::uint16_t>(sum + rom[i]);
    rom[size - 2] = static_cast<std::uint8_t>(sum);
    rom[size - 1] = static_cast<std::uint8_t>(sum >> 8);
  }
  return rom;
}

}  // namespace sim
