// What a failed verify or compare says of the cartridge, from the blocks the pass has read: a map
// of the banks, a bank address line that folds banks onto each other, data bits that never
// program or read 0, or differences with no pattern, which look like a bad contact.
#pragma once

#include <cstdint>

#include "board/protocol.h"

enum class BankMark : std::uint8_t { NotRead, Matched, Differed };

// The differences of one pass, gathered as its blocks are checked.
struct Differences {
  BankMark banks[protocol::kBankCount] = {};
  // The lower banks (below the image, whose first block must read erased) that read otherwise:
  // each with the bank bit that, flipped, names the image bank it holds, or -1 for none.
  std::int8_t foldBit[protocol::kBankCount] = {};
  // Bytes of blocks that differ, and not explained by a fold: how they differ.
  std::uint32_t bytes = 0;
  std::uint32_t bytesHigh = 0;   // only bits that read 1 where the image has 0
  std::uint32_t bytesLow = 0;    // only bits that read 0 where the image has 1
  std::uint8_t bitsHigh = 0;     // every bit that read 1 where the image has 0
  std::uint8_t bitsLow = 0;
  std::uint8_t firstBank = 0;    // of the first such byte, and the last bank with one
  std::uint32_t firstOffset = 0;
  std::uint8_t lastBank = 0;
};

// A block that differs, confirmed: got as read, expected as the image has it.
void note_difference(Differences* differences, std::uint8_t bank, std::uint32_t offset, const std::uint8_t* got,
                     const std::uint8_t* expected, std::uint32_t length);
void note_match(Differences* differences, std::uint8_t bank);
// A lower bank's first block that holds image bank partner's first block: folded through bank bit.
void note_fold(Differences* differences, std::uint8_t bank, int bit);

// The diagnosis, printed after the first-difference line.
void print_diagnosis(const Differences& differences);
