#include "app/verify_diagnosis.h"

#include <cstdio>

#include "app/messages.h"
#include "platform/console.h"

namespace {

constexpr int kBanksPerRow = 16;
constexpr int kBankBits = 7;

constexpr char mark_of(BankMark mark) {
  return mark == BankMark::Matched ? '.' : mark == BankMark::Differed ? 'X' : '-';
}

void print_map(const Differences& d) {
  platform::print("%s", messages::kDiagnosisMapLegend);
  for (int row = 0; row < protocol::kBankCount / kBanksPerRow; ++row) {
    char marks[kBanksPerRow + 1];
    for (int i = 0; i < kBanksPerRow; ++i) marks[i] = mark_of(d.banks[row * kBanksPerRow + i]);
    marks[kBanksPerRow] = '\0';
    platform::print(messages::kDiagnosisMapRow, row * kBanksPerRow, marks);
  }
}

// "3", "3 and 5", "0, 1, 2 and 7"; plural when more than one.
bool bit_list(std::uint8_t bits, char* out, int capacity) {
  int count = 0;
  for (int b = 0; b < 8; ++b) count += (bits >> b) & 1;
  int written = 0;
  int seen = 0;
  for (int b = 0; b < 8; ++b) {
    if (((bits >> b) & 1) == 0) continue;
    ++seen;
    const char* joint = seen == 1 ? "" : seen == count ? " and " : ", ";
    written += std::snprintf(out + written, static_cast<std::size_t>(capacity - written), "%s%d", joint, b);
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

// The bit every fold agrees on, or -1: none, or folds that disagree.
int common_fold_bit(const Differences& d) {
  int bit = -1;
  for (int bank = 0; bank < protocol::kBankCount; ++bank) {
    int fold = d.banks[bank] == BankMark::Differed ? d.foldBit[bank] : -1;
    if (fold < 0) continue;
    if (bit >= 0 && fold != bit) return -1;
    bit = fold;
  }
  return bit;
}

// "bank 94", "banks 94 and 95", "banks 30, 31 and 94": the last joined with "and".
void bank_list(const int* numbers, int count, char* out, std::size_t capacity) {
  int start = std::snprintf(out, capacity, "%s", count == 1 ? "bank " : "banks ");
  std::size_t at = start > 0 ? static_cast<std::size_t>(start) : 0;
  for (int i = 0; i < count && at < capacity; ++i) {
    const char* joint = i == 0 ? "" : i == count - 1 ? " and " : ", ";
    int n = std::snprintf(out + at, capacity - at, "%s%d", joint, numbers[i]);
    if (n < 0) break;
    at += static_cast<std::size_t>(n);
  }
}

void print_fold(const Differences& d, int bit) {
  int lower[protocol::kBankCount];
  int upper[protocol::kBankCount];
  int count = 0;
  for (int bank = 0; bank < protocol::kBankCount; ++bank) {
    if (d.banks[bank] != BankMark::Differed || d.foldBit[bank] != bit) continue;
    lower[count] = bank;
    upper[count++] = bank ^ (1 << bit);
  }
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

}  // namespace

void note_difference(Differences* d, std::uint8_t bank, std::uint32_t offset, const std::uint8_t* got,
                     const std::uint8_t* expected, std::uint32_t length) {
  d->banks[bank] = BankMark::Differed;
  d->foldBit[bank] = -1;
  for (std::uint32_t i = 0; i < length; ++i) {
    if (got[i] == expected[i]) continue;
    auto high = static_cast<std::uint8_t>(got[i] & ~expected[i]);
    auto low = static_cast<std::uint8_t>(expected[i] & ~got[i]);
    if (d->bytes++ == 0) {
      d->firstBank = bank;
      d->firstOffset = offset + i;
    }
    d->lastBank = bank;
    if (low == 0) ++d->bytesHigh;
    if (high == 0) ++d->bytesLow;
    d->bitsHigh = static_cast<std::uint8_t>(d->bitsHigh | high);
    d->bitsLow = static_cast<std::uint8_t>(d->bitsLow | low);
  }
}

void note_match(Differences* d, std::uint8_t bank) {
  if (d->banks[bank] == BankMark::NotRead) d->banks[bank] = BankMark::Matched;
}

void note_fold(Differences* d, std::uint8_t bank, int bit) {
  d->banks[bank] = BankMark::Differed;
  d->foldBit[bank] = static_cast<std::int8_t>(bit);
}

void print_diagnosis(const Differences& d) {
  print_map(d);
  int fold = common_fold_bit(d);
  if (fold >= 0 && fold < kBankBits) print_fold(d, fold);
  if (d.bytes == 0) return;
  if (d.bytesHigh == d.bytes || d.bytesLow == d.bytes) {
    print_data_bits(d);
  } else {
    platform::print("%s", messages::kDiagnosisScattered);
  }
}
