// The WonderSwan ROM image's footer: its last 16 bytes, which the console reads to start a game.
// The tool decodes it for --info; the virtual board's sample images carry one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rom_image {

constexpr std::size_t kFooterLength = 16;

// Offsets from the start of the footer.
constexpr std::size_t kJumpOpcode = 0;      // 0xEA: a far jump
constexpr std::size_t kJumpOffset = 1;      // 16-bit little-endian
constexpr std::size_t kJumpSegment = 3;     // 16-bit little-endian
constexpr std::size_t kMaintenance = 5;     // the low 4 bits must be 0
constexpr std::size_t kPublisher = 6;
constexpr std::size_t kColour = 7;          // bit 0: supports colour
constexpr std::size_t kGameId = 8;
constexpr std::size_t kVersion = 9;         // low 7 bits
constexpr std::size_t kRomSize = 10;
constexpr std::size_t kSaveType = 11;
constexpr std::size_t kFlags = 12;          // bit 0 vertical, bit 1 8-bit bus, bit 2 1-cycle access
constexpr std::size_t kMapper = 13;
constexpr std::size_t kChecksum = 14;       // 16-bit little-endian sum of every other byte

constexpr std::uint8_t kFarJump = 0xEA;
constexpr std::uint8_t kMaintenanceMustBeZero = 0x0F;
constexpr std::uint8_t kColourBit = 0x01;
constexpr std::uint8_t kVersionBits = 0x7F;
constexpr std::uint8_t kVerticalBit = 0x01;
constexpr std::uint8_t kEightBitBusBit = 0x02;
constexpr std::uint8_t kOneCycleBit = 0x04;

struct RomSize {
  std::uint8_t code;
  const char* name;
  std::uint32_t bytes;
};

constexpr RomSize kRomSizes[] = {
    {0x00, "1 Mbit", 128u << 10}, {0x01, "2 Mbit", 256u << 10},  {0x02, "4 Mbit", 512u << 10},
    {0x03, "8 Mbit", 1u << 20},   {0x04, "16 Mbit", 2u << 20},   {0x05, "24 Mbit", 3u << 20},
    {0x06, "32 Mbit", 4u << 20},  {0x07, "48 Mbit", 6u << 20},   {0x08, "64 Mbit", 8u << 20},
    {0x09, "128 Mbit", 16u << 20},
};

struct SaveType {
  std::uint8_t code;
  const char* name;
};

constexpr SaveType kSaveTypes[] = {
    {0x00, "none"},           {0x01, "64 Kbit SRAM"},    {0x02, "256 Kbit SRAM"}, {0x03, "1 Mbit SRAM"},
    {0x04, "2 Mbit SRAM"},    {0x05, "4 Mbit SRAM"},     {0x10, "1 Kbit EEPROM"}, {0x20, "16 Kbit EEPROM"},
    {0x50, "8 Kbit EEPROM"},
};

}  // namespace rom_image
