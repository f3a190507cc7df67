// Samples of a stretch of flash after an erase: the first and last block of every 4 KiB, read at
// the answer's pace. An erase block is erased whole or not at all, so its samples show which.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "board/cartridge_bus.h"
#include "board/channel.h"
#include "board/link.h"
#include "board/protocol.h"
#include "cartridge/events.h"
#include "cartridge/read_back_time.h"

constexpr std::uint32_t kSampleStep = 4096;

// A sample's reads, as they go: the bank selected, and the answers' time.
struct Sampling {
  int bank = -1;
  ReadBackTime time;
  CartridgeEvents* events;
};

// One block of a sample, its bank selected when it changes, its answer's time noted with the reads
// still to come. False when it did not come whole.
bool read_sample(const BoardLink& link, std::uint32_t offset, std::uint32_t reads_left, Sampling* sampling,
                 std::uint8_t (&block)[kBlockBufferSize]);

// The samples in [from, end) that test takes (test.takes(offset)), each read and held to
// test.passes(offset, block); false at the first that cannot be read whole or does not pass.
template <typename Test>
bool samples_pass(const BoardLink& link, std::uint32_t from, std::uint32_t end, Sampling* sampling, Test&& test) {
  std::uint8_t block[kBlockBufferSize];
  for (std::uint32_t step = from / kSampleStep * kSampleStep; step < end; step += kSampleStep) {
    const std::uint32_t lastBlock = step + kSampleStep - static_cast<std::uint32_t>(protocol::kBlockLength);
    // At most two reads in every 4 KiB of the stretch still to come.
    const std::uint32_t readsLeft = (end - step) / kSampleStep * 2;
    for (std::uint32_t offset : {step, lastBlock}) {
      if (offset < from || offset >= end || !test.takes(offset)) continue;
      if (!read_sample(link, offset, readsLeft, sampling, block) || !test.passes(offset, block)) return false;
    }
  }
  return true;
}
