// The chip's CFI table as the query shows it: the query command at word 0x55 (window offset 0xAA,
// counted as the unlock cycles count), then the table as 16-bit words, one byte of data each, at
// window offset 2 * word. The reset cycle leaves it.
#pragma once

#include <cstdint>

#include "board/protocol.h"

namespace cfi {

constexpr std::uint32_t kQueryAddress = protocol::kWindowStart + 2 * 0x55;
constexpr std::uint16_t kQueryCommand = 0x98;
constexpr std::uint32_t kQueryWords = 0x80;  // the words the tool reads: the table and its vendor part
constexpr std::uint32_t kSignature = 0x10;   // "QRY"
constexpr std::uint32_t kVendorTable = 0x15;  // the primary vendor table's word address, 2 words
constexpr std::uint32_t kTypicalBlockEraseLog2Ms = 0x21;
constexpr std::uint32_t kTypicalChipEraseLog2Ms = 0x22;
constexpr std::uint32_t kMaxBlockEraseLog2 = 0x25;  // times the typical
constexpr std::uint32_t kDeviceSizeLog2 = 0x27;
constexpr std::uint32_t kRegionCount = 0x2C;
constexpr std::uint32_t kRegions = 0x2D;  // 4 words each: blocks - 1 (2 words), block bytes / 256 (2)
constexpr std::uint32_t kWordsPerRegion = 4;
// In the primary vendor table ("PRI" at its start): its version as two digits, and where the
// boot sectors are.
constexpr std::uint32_t kVendorMajorVersion = 0x03;
constexpr std::uint32_t kVendorMinorVersion = 0x04;
constexpr std::uint32_t kVendorBootLocation = 0x0F;
constexpr std::uint8_t kBottomBoot = 2;
constexpr std::uint8_t kTopBoot = 3;

// The times are powers of two; exponents at or past these are no times at all (a sector erase of
// 2^20 ms, a chip erase of 2^24 ms, a worst case 2^8 times the typical one).
constexpr std::uint32_t kTypicalSectorLog2Limit = 20;
constexpr std::uint32_t kMostSectorFactorLog2Limit = 8;
constexpr std::uint32_t kTypicalChipLog2Limit = 24;

}  // namespace cfi
