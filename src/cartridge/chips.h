// The flash chips the tool erases and writes: the codes it accepts in autoselect mode, with the
// names a datasheet gives them, and the times the erase allows them.
#pragma once

#include <cstdint>

#include "board/channel.h"

// A code the chip reports: the maker's at its first byte, the device's at its third. Either one
// alone makes a chip accepted; they are not tested as pairs.
struct ChipCode {
  std::uint8_t code;
  const char* name;
};

constexpr ChipCode kAcceptedMakers[] = {
    {0xC2, "Macronix"},
    {0x01, "AMD/Spansion"},
};
constexpr ChipCode kAcceptedDevices[] = {
    {0xA8, "MX29LV320 family, bottom boot"},
    {0x7E, "MirrorBit GL family, boot layout in its extended code"},
};

// The identification bytes that are tested: the maker's code and the device's.
constexpr int kFlashIdLength = 8;
constexpr int kMakerByte = 0;
constexpr int kDeviceByte = 2;

bool flash_id_accepted(const std::uint8_t (&id)[kFlashIdLength]);
// The names of an accepted code; nullptr for one the tool does not accept.
const char* chip_maker_name(std::uint8_t code);
const char* chip_device_name(std::uint8_t code);

namespace chip_times {

// The chip erase: its poll reads the chip every half second, up to 400 busy readings.
constexpr std::uint16_t kEraseBusyPauseMs = 500;
constexpr std::uint16_t kEraseBusyLimit = 399;
// A poll that did not bring its 64 bytes waits this long and takes what came.
constexpr std::uint16_t kReadLengthErrorPauseMs = 500;
// A poll's own pauses: the address, the read command and the pause after it.
constexpr std::uint32_t kPollPausesMs = 3 * kCommandPauseMs;
// The chip erase's own limit: its busy readings, each with its pause and the poll's own pauses.
constexpr std::uint32_t kChipEraseLimitMs = (kEraseBusyLimit + 1) * (kEraseBusyPauseMs + kPollPausesMs);

// A sector takes some hundred milliseconds: its poll comes more often than the chip erase's.
constexpr std::uint16_t kSectorPollPauseMs = 50;
// The margin on the table's longest sector erase: twice it, and a second more.
constexpr std::uint32_t kSectorMarginFactor = 2;
constexpr std::uint32_t kSectorMarginMs = 1000;
// When the table gives no time at all: a datasheet's worst for a 64 KiB sector, and more.
constexpr std::uint32_t kUnstatedSectorMs = 15000;

// The CFI table's times are powers of two; exponents at or past these are no times at all (a
// sector erase of 2^20 ms, a chip erase of 2^24 ms, a worst case 2^8 times the typical one).
constexpr std::uint32_t kTypicalSectorLog2Limit = 20;
constexpr std::uint32_t kMostSectorFactorLog2Limit = 8;
constexpr std::uint32_t kTypicalChipLog2Limit = 24;

}  // namespace chip_times
