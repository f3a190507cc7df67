/*
 * Reads one sampled block in at most two tries, at once and then pausing, selecting a bank only
 * when the offset has moved to another one, and counts a whole answer's time towards the
 * read-back's estimate.
 */
#include "cartridge/samples.h"
#include "cartridge/geometry.h"

bool read_sample(const BoardLink& link, std::uint32_t offset, std::uint32_t reads_left, Sampling* sampling,
                 std::uint8_t (&block)[kBlockBufferSize]) {
  int* bank = &sampling->bank;
  if (cart::bank_of(offset) != *bank) {
    *bank = cart::bank_of(offset);
    ws_set_bank(link, protocol::kWindowBankRegister, static_cast<std::uint8_t>(*bank), kCommandPauseMs);
  }
  const std::uint32_t address = cart::window_address(offset);
  // At the answer's pace: the read command's pause would cost more than the block's line time.
  BlockRead read = ws_read_block_at_once(link, address, block, kBlockBufferSize);
  // The retry replaces the first result, so the time noted below is that of the read that came
  // whole.
  if (read.status != BlockStatus::Whole) {
    read = ws_read_block_pausing(link, address, kCommandPauseMs, block, kBlockBufferSize);
  }
  if (read.status == BlockStatus::Whole) note_read_back(&sampling->time, read.tookUs, reads_left, sampling->events);
  return read.status == BlockStatus::Whole;
}
