// What the virtual cartridge's flash chip answers to, as its datasheet gives it: written here
// apart from the tool's own tables, so that a wrong value there cannot pass for right here.
#pragma once

#include <cstdint>

namespace sim {
namespace chip {

// The command cycles' addresses are offsets in the 64 KiB window.
constexpr std::uint32_t kUnlockOffset1 = 0xAAA;
constexpr std::uint32_t kUnlockOffset2 = 0x555;
constexpr std::uint16_t kUnlockData1 = 0xAA;
constexpr std::uint16_t kUnlockData2 = 0x55;
constexpr std::uint16_t kAutoselect = 0x90;
constexpr std::uint16_t kReset = 0xF0;
constexpr std::uint16_t kEraseSetup = 0x80;
constexpr std::uint16_t kChipErase = 0x10;
constexpr std::uint16_t kSectorErase = 0x30;
constexpr std::uint8_t kErased = 0xFF;

// The CFI query: command 0x98 at word 0x55, then the table's words at byte offset 2 * word.
constexpr std::uint32_t kQueryOffset = 0xAA;
constexpr std::uint16_t kQuery = 0x98;
namespace word {
constexpr std::uint32_t kQry = 0x10;
constexpr std::uint32_t kCommandSet = 0x13;
constexpr std::uint32_t kVendorTableAt = 0x15;
constexpr std::uint32_t kTypicalSectorLog2Ms = 0x21;
constexpr std::uint32_t kTypicalChipLog2Ms = 0x22;
constexpr std::uint32_t kMostSectorLog2 = 0x25;
constexpr std::uint32_t kSizeLog2 = 0x27;
constexpr std::uint32_t kRegionCount = 0x2C;
constexpr std::uint32_t kFirstRegion = 0x2D;
constexpr std::uint32_t kRegionWords = 4;
// In the vendor table: "PRI", two version digits, and at 0x0F the boot sectors' place.
constexpr std::uint32_t kVendorBoot = 0x0F;
}  // namespace word
constexpr std::uint8_t kBottomBoot = 2;
constexpr std::uint8_t kTopBoot = 3;

}  // namespace chip
}  // namespace sim
