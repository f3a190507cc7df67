// The cartridge's shape: 128 banks of 64 KiB, each reached through the board's window, read in
// blocks and written in frames of the wire's sizes.
#pragma once

#include <cstdint>

#include "board/protocol.h"

namespace cart {

// A bank is what the window shows of the flash at once.
constexpr std::uint32_t kBankSize = protocol::kWindowEnd - protocol::kWindowStart + 1;
constexpr int kBankCount = 128;
constexpr std::uint8_t kTopBank = kBankCount - 1;
// The bank number's bits: 128 banks.
constexpr int kBankBits = 7;
constexpr std::uint32_t kFlashSize = kBankSize * kBankCount;
// The units the work counts in, as the wire carries them.
constexpr std::uint32_t kBlockBytes = protocol::kBlockLength;
constexpr std::uint32_t kFrameBytes = protocol::kDataBytesPerFrame;
constexpr std::uint32_t kBlocksPerBank = kBankSize / kBlockBytes;
constexpr std::uint32_t kFramesPerBank = kBankSize / kFrameBytes;

// A flash offset (bank 0 first) as the board reaches it: the bank to select, and the address in
// the window.
constexpr std::uint8_t bank_of(std::uint32_t offset) { return static_cast<std::uint8_t>(offset / kBankSize); }
constexpr std::uint32_t window_address(std::uint32_t offset) { return protocol::kWindowStart + offset % kBankSize; }

}  // namespace cart

// The banks an image of size bytes takes, and where in the flash it starts: it ends at the top.
constexpr std::uint32_t image_banks(std::uint64_t size) {
  return static_cast<std::uint32_t>((size + cart::kBankSize - 1) / cart::kBankSize);
}
constexpr std::uint32_t image_start(std::uint64_t size) {
  return (cart::kBankCount - image_banks(size)) * cart::kBankSize;
}
