// The differences of a failed verify or compare, gathered as the pass checks its blocks, and what
// they point to: a bank address line that folds banks onto each other, data bits that never
// program or read 0, a blank or part-written cartridge, another image, or no pattern at all.
// It claims only what the bytes show: one byte names no line.
#pragma once

#include <cstdint>

#include "board/protocol.h"
#include "cartridge/geometry.h"

enum class BankMark : std::uint8_t { NotRead, Matched, Differed };

struct Differences {
  BankMark banks[cart::kBankCount] = {};
  // The banks below the image (whose first block must read erased, or as it was before a quick
  // erase) that read otherwise: each with the bank bit that, flipped, names the image bank it
  // holds, or -1 for none (leftovers).
  std::int8_t foldBit[cart::kBankCount] = {};
  std::uint32_t belowLeftovers = 0;
  // The image's banks: blocks that matched and that differ.
  std::uint8_t lowestImageBank = cart::kBankCount;
  std::uint32_t imageBlocksMatched = 0;
  std::uint32_t imageBlocksDiffering = 0;
  // Differing blocks that read erased throughout, the first of them, and whether a block matched
  // after it (the writing did not simply stop there).
  std::uint32_t erasedBlocks = 0;
  std::uint8_t firstErasedBank = 0;
  std::uint32_t firstErasedOffset = 0;
  bool matchedAfterErased = false;
  // Differing blocks that read, through one bank bit, the image's bytes of both banks ANDed: two
  // banks written into one.
  std::uint32_t andFolds[cart::kBankBits] = {};
  // Bytes of the image's blocks that differ: how they differ.
  std::uint32_t bytes = 0;
  std::uint32_t bytesHigh = 0;   // only bits that read 1 where the image has 0
  std::uint32_t bytesLow = 0;    // only bits that read 0 where the image has 1
  std::uint8_t bitsHigh = 0;     // every bit that read 1 where the image has 0
  std::uint8_t bitsLow = 0;
  std::uint8_t firstBank = 0;    // of the first such byte (the lowest: the image's banks are read upwards)
  std::uint32_t firstOffset = 0;
  std::uint8_t lastBank = 0;     // the highest bank with one
};

// A block of the image's banks that differs, confirmed: got as read, expected as the image has it.
void note_difference(Differences* differences, std::uint8_t bank, std::uint32_t offset, const std::uint8_t* got,
                     const std::uint8_t* expected, std::uint32_t length);
// A block that matched; image: in the image's banks.
void note_match(Differences* differences, std::uint8_t bank, bool image);
// A bank below the image whose first block holds an image bank's, through a bank bit.
void note_fold(Differences* differences, std::uint8_t bank, int bit);
// A bank below the image that reads otherwise, and holds no image bank.
void note_below(Differences* differences, std::uint8_t bank);
// A differing image block that reads its own and its partner's bytes (one bank bit away) ANDed.
void note_and_fold(Differences* differences, int bit);

enum class Verdict : std::uint8_t {
  None,            // no difference in the image's banks
  Blank,           // every block of the image's banks reads erased
  WritingStops,    // from a place on, and only there, the cartridge reads erased
  OneByte,         // one byte differs: its place and bits, nothing more
  BitsHigh,        // data bits that stay 1 wherever bytes differ
  BitsLow,         // data bits that read 0
  DifferentImage,  // whole banks differ with no line or cell: another image
  Scattered,       // no pattern: a bad contact
};

struct Diagnosis {
  int foldBit = -1;     // a bank bit the lower banks' folds agree on
  int andFoldBit = -1;  // a bank bit that writes two image banks into one
  Verdict verdict = Verdict::None;
};

Diagnosis diagnose(const Differences& differences);

// Whether the bytes read erased (0xFF) throughout.
bool all_erased(const std::uint8_t* got, std::uint32_t length);
