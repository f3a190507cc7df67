/*
 * Tallies a pass's findings block by block, then reduces the tallies to a diagnosis. The note
 * functions update a Differences that the caller owns; diagnose only reads it, so it comes after
 * the last note. The first places and matchedAfterErased follow the order of the calls, so they
 * mean the lowest addresses only when blocks are noted upwards.
 */
#include "cartridge/differences.h"

#include "cartridge/geometry.h"
#include "cartridge/jedec.h"

namespace {

// The bit every fold agrees on, or -1: none, or folds that disagree.
int common_fold_bit(const Differences& d) {
  int bit = -1;
  for (int bank = 0; bank < cart::kBankCount; ++bank) {
    // The mark is tested first because foldBit starts at 0, which in an unread or matched bank
    // would pass for a fold through bit 0.
    int fold = d.banks[bank] == BankMark::Differed ? d.foldBit[bank] : -1;
    if (fold < 0) continue;
    if (bit >= 0 && fold != bit) return -1;
    bit = fold;
  }
  return bit;
}

int and_fold_bit(const Differences& d) {
  for (int bit = 0; bit < cart::kBankBits; ++bit) {
    // One differing block without this fold rules the bit out; if several bits qualify, the lowest
    // is taken.
    if (d.imageBlocksDiffering != 0 && d.andFolds[bit] == d.imageBlocksDiffering) return bit;
  }
  return -1;
}

Verdict verdict_of(const Differences& d) {
  if (d.imageBlocksDiffering == 0) return Verdict::None;
  // Erased blocks come before the bit tests: 0xFF differs only by bits that read 1, so a blank
  // cartridge would otherwise end as BitsHigh.
  if (d.erasedBlocks == d.imageBlocksDiffering) {
    if (d.imageBlocksMatched == 0) return Verdict::Blank;
    if (!d.matchedAfterErased) return Verdict::WritingStops;
  }
  if (d.bytes == 1) return Verdict::OneByte;
  if (d.bytesHigh == d.bytes) return Verdict::BitsHigh;
  if (d.bytesLow == d.bytes) return Verdict::BitsLow;
  // Most of the image's blocks differ, with no line or cell: the cartridge holds something else.
  if (d.imageBlocksDiffering > d.imageBlocksMatched) return Verdict::DifferentImage;
  return Verdict::Scattered;
}

}  // namespace

void note_difference(Differences* d, std::uint8_t bank, std::uint32_t offset, const std::uint8_t* got,
                     const std::uint8_t* expected, std::uint32_t length) {
  d->banks[bank] = BankMark::Differed;
  d->foldBit[bank] = -1;
  if (bank < d->lowestImageBank) d->lowestImageBank = bank;
  ++d->imageBlocksDiffering;
  if (all_erased(got, length) && d->erasedBlocks++ == 0) {
    d->firstErasedBank = bank;
    d->firstErasedOffset = offset;
  }
  for (std::uint32_t i = 0; i < length; ++i) {
    if (got[i] == expected[i]) continue;
    // Got 0xF1 for 0xF0 gives high 0x01 and low 0. Got 0x0F for 0xF0 sets both, so the byte counts
    // in neither bytesHigh nor bytesLow.
    auto high = static_cast<std::uint8_t>(got[i] & ~expected[i]);
    auto low = static_cast<std::uint8_t>(expected[i] & ~got[i]);
    if (d->bytes++ == 0) {
      d->firstBank = bank;
      d->firstOffset = offset + i;
    }
    if (bank > d->lastBank) d->lastBank = bank;
    if (low == 0) ++d->bytesHigh;
    if (high == 0) ++d->bytesLow;
    d->bitsHigh = static_cast<std::uint8_t>(d->bitsHigh | high);
    d->bitsLow = static_cast<std::uint8_t>(d->bitsLow | low);
  }
}

void note_match(Differences* d, std::uint8_t bank, bool image) {
  // A bank already marked Differed stays so, however many of its blocks match.
  if (d->banks[bank] == BankMark::NotRead) d->banks[bank] = BankMark::Matched;
  if (!image) return;
  if (bank < d->lowestImageBank) d->lowestImageBank = bank;
  ++d->imageBlocksMatched;
  if (d->erasedBlocks > 0) d->matchedAfterErased = true;
}

void note_fold(Differences* d, std::uint8_t bank, int bit) {
  d->banks[bank] = BankMark::Differed;
  d->foldBit[bank] = static_cast<std::int8_t>(bit);
}

void note_below(Differences* d, std::uint8_t bank) {
  d->banks[bank] = BankMark::Differed;
  d->foldBit[bank] = -1;
  ++d->belowLeftovers;
}

void note_and_fold(Differences* d, int bit) {
  if (bit >= 0 && bit < cart::kBankBits) ++d->andFolds[bit];
}

Diagnosis diagnose(const Differences& d) {
  Diagnosis diagnosis;
  diagnosis.foldBit = common_fold_bit(d);
  diagnosis.andFoldBit = and_fold_bit(d);
  diagnosis.verdict = verdict_of(d);
  return diagnosis;
}

bool all_erased(const std::uint8_t* got, std::uint32_t length) {
  for (std::uint32_t i = 0; i < length; ++i) {
    if (got[i] != jedec::kErasedByte) return false;
  }
  return true;
}
