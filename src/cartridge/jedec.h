// The flash chip's standard command cycles (two unlock cycles, then the command), as addresses in
// the window and data words, and the byte an erased chip reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/link.h"
#include "board/protocol.h"

namespace jedec {

constexpr std::uint32_t kUnlockAddress1 = protocol::kWindowStart + 0xAAA;
constexpr std::uint32_t kUnlockAddress2 = protocol::kWindowStart + 0x555;
constexpr std::uint16_t kUnlockData1 = 0xAA;
constexpr std::uint16_t kUnlockData2 = 0x55;
constexpr std::uint16_t kAutoselectCommand = 0x90;
constexpr std::uint16_t kResetCommand = 0xF0;
constexpr std::uint16_t kEraseSetupCommand = 0x80;
constexpr std::uint16_t kChipEraseCommand = 0x10;
// The last of the six sector erase cycles, written at an address inside the sector.
constexpr std::uint16_t kSectorEraseCommand = 0x30;
// What an erased byte reads; a frame padded with it programs nothing there.
constexpr std::uint8_t kErasedByte = 0xFF;

struct FlashCycle {
  std::uint32_t address;
  std::uint16_t data;
};

constexpr FlashCycle kAutoselectEntry[] = {
    {kUnlockAddress1, kUnlockData1},
    {kUnlockAddress2, kUnlockData2},
    {kUnlockAddress1, kAutoselectCommand},
};
constexpr FlashCycle kReset[] = {{kUnlockAddress1, kResetCommand}};
// The erase set-up: two unlock cycles, the set-up command and two more unlock cycles. The chip
// erase's command follows at the first unlock address; a sector erase's inside the sector.
constexpr FlashCycle kEraseSetup[] = {
    {kUnlockAddress1, kUnlockData1}, {kUnlockAddress2, kUnlockData2}, {kUnlockAddress1, kEraseSetupCommand},
    {kUnlockAddress1, kUnlockData1}, {kUnlockAddress2, kUnlockData2},
};

void send_cycles(const BoardLink& link, const FlashCycle* cycles, std::size_t count);

template <std::size_t N>
void send_cycles(const BoardLink& link, const FlashCycle (&cycles)[N]) {
  send_cycles(link, cycles, N);
}

}  // namespace jedec
