// The check of what the address commands placed: one read of each marked block, the image's bytes
// known, so that a fast read that differs is read again with every care before it counts.
#include "cartridge/placement_check.h"

#include <cstring>

#include "board/cartridge_bus.h"
#include "cartridge/geometry.h"
#include "cartridge/image_file.h"
#include "cartridge/pass_reader.h"
#include "cartridge/read_back_time.h"

namespace {

constexpr std::uint32_t kFrame = protocol::kDataBytesPerFrame;
static_assert(protocol::kBlockLength == protocol::kDataBytesPerFrame, "a block read back is a frame written");

// The first marked frame at or after offset; the flash's end when none is.
std::uint32_t next_placed(const PlacedFrames& placed, std::uint32_t offset) {
  for (; offset < cart::kFlashSize; offset += kFrame) {
    const std::uint32_t frame = offset / kFrame;
    if (placed.marked[frame / 8] == 0) {
      offset = (frame / 8 * 8 + 7) * kFrame;  // a byte of no mark: its last frame, then on
      continue;
    }
    if (is_placed(placed, offset)) return offset;
  }
  return cart::kFlashSize;
}

// The block at offset as the cartridge holds it: a read at the answer's pace, and where that does
// not come whole or differs from the image, a careful one. False when no read brings it whole.
bool read_placed(const BoardLink& link, std::uint32_t offset, int* bank, const std::uint8_t* expected,
                 std::uint8_t (&data)[protocol::kBlockLength], std::uint64_t* took_us) {
  const std::uint8_t blockBank = cart::bank_of(offset);
  const std::uint32_t block = offset % cart::kBankSize / protocol::kBlockLength;
  if (*bank != blockBank) ws_set_bank(link, protocol::kWindowBankRegister, blockBank, kCommandPauseMs);
  *bank = blockBank;
  std::uint8_t got[kBlockBufferSize];
  const BlockRead read =
      ws_read_block_at_once(link, cart::window_address(offset), got, kBlockBufferSize);
  *took_us = read.tookUs;
  std::memcpy(data, got, protocol::kBlockLength);
  if (read.status == BlockStatus::Whole && std::memcmp(data, expected, protocol::kBlockLength) == 0) return true;
  // The careful read selects its own bank.
  *bank = -1;
  return reread_block(link, blockBank, block, data);
}

}  // namespace

void mark_placed(PlacedFrames* placed, std::uint32_t flash_offset) {
  const std::uint32_t frame = flash_offset / kFrame;
  const auto bit = static_cast<std::uint8_t>(1u << (frame % 8));
  if ((placed->marked[frame / 8] & bit) != 0) return;
  placed->marked[frame / 8] = static_cast<std::uint8_t>(placed->marked[frame / 8] | bit);
  ++placed->count;
}

bool is_placed(const PlacedFrames& placed, std::uint32_t flash_offset) {
  const std::uint32_t frame = flash_offset / kFrame;
  return (placed.marked[frame / 8] & (1u << (frame % 8))) != 0;
}

CartridgeResult ws_check_placed_frames(const BoardLink& link, std::FILE* file, std::uint32_t size,
                                       const PlacedFrames& placed, CartridgeEvents* events) {
  const std::uint32_t imageStart = image_start(size);
  ReadBackTime time;
  int bank = -1;
  std::uint32_t done = 0;
  for (std::uint32_t offset = next_placed(placed, 0); offset < cart::kFlashSize;
       offset = next_placed(placed, offset + kFrame)) {
    std::uint8_t expected[protocol::kBlockLength];
    if (!image_block(file, size, offset - imageStart, expected)) return {CartridgeEnd::RomUnreadable, false};
    std::uint8_t got[protocol::kBlockLength];
    std::uint64_t tookUs = 0;
    const bool whole = read_placed(link, offset, &bank, expected, got, &tookUs);
    if (board_port_gone(link)) return {CartridgeEnd::PortGone, true};
    // A block that no read brings whole leaves its frames unchecked: the writing is not trusted.
    if (!whole || std::memcmp(got, expected, sizeof expected) != 0) {
      events->frame_misplaced(static_cast<std::uint8_t>(offset / cart::kBankSize), offset % cart::kBankSize);
      return {CartridgeEnd::FrameMisplaced, false};
    }
    ++done;
    note_read_back(&time, tookUs, placed.count > done ? placed.count - done : 0, events);
  }
  return kStepDone;
}
