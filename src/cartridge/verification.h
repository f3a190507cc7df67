// The cartridge read back against the image: the image's banks block by block, then the first
// block of every bank below them. Every difference a fast read shows is confirmed by a careful
// one before it counts, and what the differences point to is gathered as the pass goes.
#pragma once

#include <cstdint>
#include <cstdio>

#include "board/link.h"
#include "board/protocol.h"
#include "cartridge/differences.h"
#include "cartridge/events.h"
#include "cartridge/geometry.h"
#include "cartridge/pass_result.h"

// Verify: after the writing, the banks below included. Compare: of a cartridge written before,
// the image's banks alone (a cartridge flashed elsewhere, or a mask ROM that mirrors its image
// through the banks below, holds the image all the same).
enum class Check { Verify, Compare };

// The first block of every bank below the image, read before a quick erase, which leaves them as
// they were. A bank address line that does not reach the cartridge writes the image over one of
// them: the verify finds it changed.
struct BanksBelow {
  bool sampled = false;
  std::uint32_t erasedFrom = 0;  // the quick erase's start: from here up the banks read erased
  std::uint8_t first[cart::kBankCount][protocol::kBlockLength] = {};
};

// Reads them, after the set-up command.
PassResult ws_sample_banks_below(const BoardLink& link, std::uint32_t size, BanksBelow* below,
                                 CartridgeEvents* events);

struct VerifyResult {
  PassResult pass{};        // how the pass ended; Unreadable: where
  bool imageRead = true;    // the image file read to its end
  std::uint32_t blocks = 0;  // blocks checked
  std::uint32_t bad = 0;     // blocks that differ
  std::uint8_t firstBadBank = 0;
  std::uint32_t firstBadOffset = 0;
  // A block that no careful read brought whole while a difference was being confirmed: where.
  bool unreadable = false;
  std::uint8_t unreadableBank = 0;
  std::uint32_t unreadableOffset = 0;
  Differences differences;
};

// The blocks a check reads, for its bar and its time.
std::uint32_t check_blocks(std::uint32_t size, Check check);

// Reads the cartridge back and compares it with the image in file (size bytes). below: nullptr,
// or not sampled, where the whole chip was erased and every bank below the image must read
// erased. Each block checked is told as done.
void ws_check_image(const BoardLink& link, std::FILE* file, std::uint32_t size, Check check, const BanksBelow* below,
                    CartridgeEvents* events, VerifyResult* result);
