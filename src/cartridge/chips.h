// The flash chips the tool erases and writes: one row each, with the codes it answers in
// autoselect mode, the names a datasheet gives it, the times its erases are allowed, its layout
// where it answers no CFI table, and what of its table is trusted.
#pragma once

#include <cstdint>

#include "board/channel.h"
#include "cartridge/sector_map.h"

struct ChipTimes {
  // The chip erase: its poll reads the chip every eraseBusyPauseMs, up to eraseBusyLimit + 1
  // busy readings.
  std::uint16_t eraseBusyPauseMs;
  std::uint16_t eraseBusyLimit;
  // A sector takes some hundred milliseconds: its poll comes more often than the chip erase's.
  std::uint16_t sectorPollPauseMs;
  // A sector erase when the table gives no time at all: a datasheet's worst for 64 KiB, and more.
  std::uint32_t unstatedSectorMs;
};

// The known sectors of a chip, in address order; no regions: none known, the whole chip is erased.
struct ChipLayout {
  int regionCount;
  EraseRegion regions[2];
};

struct Chip {
  std::uint8_t maker;   // at the identification's first byte
  std::uint8_t device;  // at its third
  const char* makerName;
  const char* name;
  ChipTimes times;
  ChipLayout withoutTable;
  TableTrust trust;
};

// The times every chip so far is given: a chip erase polled every half second, up to 400 busy
// readings (200 s, past a 64 Mbit chip's worst), and its sectors every 50 ms.
constexpr ChipTimes kStandardTimes{500, 399, 50, 15000};

inline constexpr Chip kChips[] = {
    {0xC2, 0xA8, "Macronix", "MX29LV320 family, bottom boot", kStandardTimes, {0, {}}, {1}},
    {0x01, 0x7E, "AMD/Spansion", "MirrorBit GL family, boot layout in its extended code", kStandardTimes, {0, {}}, {1}},
};

// The identification bytes that are tested: the maker's code and the device's.
constexpr int kFlashIdLength = 8;
constexpr int kMakerByte = 0;
constexpr int kDeviceByte = 2;

// The row of an identification: the one whose pair it is, or else the first whose maker's code
// or device's code it shows (either alone is accepted; they are not required as pairs); nullptr
// for a chip the tool does not take.
const Chip* chip_for_id(const std::uint8_t (&id)[kFlashIdLength]);

// A poll's own pauses: the address, the read command and the pause after it.
constexpr std::uint32_t kPollPausesMs = 3 * kCommandPauseMs;
// A poll that did not bring its 64 bytes waits this long and takes what came.
constexpr std::uint16_t kReadLengthErrorPauseMs = 500;

// The chip erase's own limit: its busy readings, each with its pause and the poll's own pauses.
constexpr std::uint32_t chip_erase_limit_ms(const ChipTimes& times) {
  return (times.eraseBusyLimit + 1u) * (times.eraseBusyPauseMs + kPollPausesMs);
}
