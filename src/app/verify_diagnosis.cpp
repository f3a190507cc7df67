/*
 * Turns the differences a check has gathered into printed lines: a map of the banks, then the
 * pattern they point to. The judging is left to diagnose(); the code here picks the wording that
 * fits its result and fills in banks, offsets and bit numbers from the same Differences. The list
 * helpers write into buffers on the caller's stack, and nothing is kept between calls. A fold and
 * leftovers below the image can both be told, but an and-fold takes the place of the verdict.
 */
#include "app/verify_diagnosis.h"

#include <cstdio>

#include "app/messages.h"
#include "cartridge/geometry.h"
#include "platform/console.h"

namespace {

constexpr int kBanksPerRow = 16;

constexpr char mark_of(BankMark mark) {
  return mark == BankMark::Matched ? '.' : mark == BankMark::Differed ? 'X' : '-';
}

void print_map(const Differences& d) {
  platform::print("%s", messages::kDiagnosisMapLegend);
  // The division drops a part row, so the bank count must be a multiple of 16 for every bank to
  // show. Row 7 is labelled 112 and holds banks 112 to 127.
  for (int row = 0; row < cart::kBankCount / kBanksPerRow; ++row) {
    char marks[kBanksPerRow + 1];
    for (int i = 0; i < kBanksPerRow; ++i) marks[i] = mark_of(d.banks[row * kBanksPerRow + i]);
    marks[kBanksPerRow] = '\0';
    platform::print(messages::kDiagnosisMapRow, row * kBanksPerRow, marks);
  }
}

// "3", "3 and 5", "0, 1, 2 and 7"; plural when more than one.
bool bit_list(std::uint8_t bits, char* out, int capacity) {
  // Counted first, so that the loop below knows which bit is the last and takes " and ". For 0x28
  // the count is 2: "3 and 5", and true is returned.
  int count = 0;
  for (int b = 0; b < 8; ++b) count += (bits >> b) & 1;
  int written = 0;
  int seen = 0;
  for (int b = 0; b < 8; ++b) {
    if (((bits >> b) & 1) == 0) continue;
    ++seen;
    const char* joint = seen == 1 ? "" : seen == count ? " and " : ", ";
    written += std::snprintf(out + written, static_cast<std::size_t>(capacity - written), "%s%d", joint, b);
    // snprintf returns the length it wanted, not what fitted. Without this stop, capacity -
    // written could go negative and turn into a huge size.
    if (written >= capacity) break;
  }
  return count > 1;
}

// "bank 127 from 0x4000", or "banks 120 to 127 from bank 120, offset 0x4000".
void where_text(const Differences& d, char* out, int capacity) {
  if (d.firstBank == d.lastBank) {
    std::snprintf(out, static_cast<std::size_t>(capacity), messages::kDiagnosisInBank, d.firstBank, d.firstOffset);
  } else {
    std::snprintf(out, static_cast<std::size_t>(capacity), messages::kDiagnosisInBanks, d.firstBank, d.lastBank,
                  d.firstBank, d.firstOffset);
  }
}

// "bank 94", "banks 94 and 95", "banks 30, 31 and 94": the last joined with "and".
void bank_list(const int* numbers, int count, char* out, std::size_t capacity) {
  // at can pass capacity when the text is cut; the loop condition then ends the list before
  // capacity - at wraps.
  int start = std::snprintf(out, capacity, "%s", count == 1 ? "bank " : "banks ");
  std::size_t at = start > 0 ? static_cast<std::size_t>(start) : 0;
  for (int i = 0; i < count && at < capacity; ++i) {
    const char* joint = i == 0 ? "" : i == count - 1 ? " and " : ", ";
    int n = std::snprintf(out + at, capacity - at, "%s%d", joint, numbers[i]);
    if (n < 0) break;
    at += static_cast<std::size_t>(n);
  }
}

// Pairs each differing bank that has this fold bit with the bank whose number differs in that bit
// alone: with bit 6, bank 30 goes with 94. Both lists keep the same order, so entries match by
// position.
void print_fold(const Differences& d, int bit) {
  int lower[cart::kBankCount];
  int upper[cart::kBankCount];
  int count = 0;
  for (int bank = 0; bank < cart::kBankCount; ++bank) {
    if (d.banks[bank] != BankMark::Differed || d.foldBit[bank] != bit) continue;
    lower[count] = bank;
    upper[count++] = bank ^ (1 << bit);
  }
  // Room for the longest list: banks 0 to 127 written out take 537 characters.
  char lowerText[600];
  char upperText[600];
  bank_list(lower, count, lowerText, sizeof lowerText);
  bank_list(upper, count, upperText, sizeof upperText);
  platform::print(messages::kDiagnosisFold, bit, 1 << bit, lowerText, count == 1 ? "s" : "", upperText);
}

void print_data_bits(const Differences& d) {
  char bits[48];
  char where[96];
  where_text(d, where, sizeof where);
  // Both bit verdicts come here, so the counts choose the wording: high when every differing byte
  // is counted in bytesHigh, low otherwise.
  if (d.bytesHigh == d.bytes) {
    bool several = bit_list(d.bitsHigh, bits, sizeof bits);
    platform::print(several ? messages::kDiagnosisBitsHigh : messages::kDiagnosisBitHigh, bits,
                    static_cast<unsigned>(d.bytes), d.bytes == 1 ? "" : "s", where);
  } else {
    bool several = bit_list(d.bitsLow, bits, sizeof bits);
    platform::print(several ? messages::kDiagnosisBitsLow : messages::kDiagnosisBitLow, bits,
                    static_cast<unsigned>(d.bytes), d.bytes == 1 ? "" : "s", where);
  }
}

// The image banks that differ, as one list: those that two banks were written into.
void print_and_fold(const Differences& d, int bit) {
  int banks[cart::kBankCount];
  int count = 0;
  // Starts at the image's lowest bank, so differences in the banks below it stay out of this list.
  for (int bank = d.lowestImageBank; bank < cart::kBankCount; ++bank) {
    if (d.banks[bank] == BankMark::Differed) banks[count++] = bank;
  }
  char text[600];
  bank_list(banks, count, text, sizeof text);
  platform::print(messages::kDiagnosisAndFold, bit, 1 << bit, text);
}

void print_one_byte(const Differences& d) {
  char bits[48];
  if (d.bytesHigh == 1) {
    bool several = bit_list(d.bitsHigh, bits, sizeof bits);
    platform::print(several ? messages::kDiagnosisOneByteBitsHigh : messages::kDiagnosisOneByteBitHigh, bits,
                    d.firstBank, d.firstOffset);
  } else if (d.bytesLow == 1) {
    bool several = bit_list(d.bitsLow, bits, sizeof bits);
    platform::print(several ? messages::kDiagnosisOneByteBitsLow : messages::kDiagnosisOneByteBitLow, bits,
                    d.firstBank, d.firstOffset);
  } else {
    // A byte counted as neither high nor low gets its place only, with no bits named.
    platform::print(messages::kDiagnosisOneByte, d.firstBank, d.firstOffset);
  }
}

void print_verdict(const Differences& d, Verdict verdict) {
  switch (verdict) {
    case Verdict::None: break;
    case Verdict::Blank: platform::print("%s", messages::kDiagnosisBlank); break;
    case Verdict::WritingStops:
      platform::print(messages::kDiagnosisWritingStops, d.firstErasedBank, d.firstErasedOffset);
      break;
    case Verdict::OneByte: print_one_byte(d); break;
    case Verdict::BitsHigh:
    case Verdict::BitsLow: print_data_bits(d); break;
    case Verdict::DifferentImage: platform::print("%s", messages::kDiagnosisDifferentImage); break;
    case Verdict::Scattered: platform::print("%s", messages::kDiagnosisScattered); break;
  }
}

}  // namespace

void print_diagnosis(const Differences& d, bool below_kept) {
  print_map(d);
  Diagnosis diagnosis = diagnose(d);
  // Bit 0 is a valid fold, so a negative number means none.
  if (diagnosis.foldBit >= 0) print_fold(d, diagnosis.foldBit);
  if (d.belowLeftovers > 0) {
    platform::print(d.belowLeftovers == 1 ? messages::kDiagnosisBelowOne : messages::kDiagnosisBelow,
                    static_cast<unsigned>(d.belowLeftovers),
                    below_kept ? messages::kDiagnosisBelowKept : messages::kDiagnosisBelowErased);
  }
  if (diagnosis.andFoldBit >= 0) {
    print_and_fold(d, diagnosis.andFoldBit);
    return;
  }
  print_verdict(d, diagnosis.verdict);
}
