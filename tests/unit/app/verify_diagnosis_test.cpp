/*
 * Feeds made-up read-back faults into a Differences record and checks which verdict
 * print_diagnosis draws from it. A test notes matches, differing blocks and folded banks with the
 * note_ functions, then captures the printed map and the lines below it. The first group uses
 * single blocks with one kind of fault, the next looks at counts, places and the map, and the last
 * notes whole banks block by block as a verify would. Most cases also name words that must not
 * appear, so that a fault does not get a second, contradicting verdict.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <cstdint>
#include <string>
#include <vector>

#include "app/verify_diagnosis.h"
#include "cartridge/differences.h"
#include "board_fixture.h"

namespace {

constexpr std::uint32_t kBlock = 64;

// A block of the image, and the same block as a cartridge with the given fault reads it.
struct Block {
  std::uint8_t bank;
  std::uint32_t offset;
  std::vector<std::uint8_t> expected;
  std::vector<std::uint8_t> got;
};

std::vector<std::uint8_t> pattern(std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(kBlock);
  // 37 is odd, so the 64 bytes of a block all differ and a stuck data line spoils some of them and
  // leaves others right. Only the low byte of the seed has an effect, so offsets 0x0100 and 0x4000
  // give the same bytes.
  for (std::uint32_t i = 0; i < kBlock; ++i) bytes[i] = static_cast<std::uint8_t>((i * 37 + seed * 11) ^ 0x5A);
  return bytes;
}

Block with_bits_high(std::uint8_t bank, std::uint32_t offset, std::uint8_t bits) {
  Block b{bank, offset, pattern(offset), {}};
  b.got = b.expected;
  // Only bytes that have one of the bits at 0 change, as with a line that is stuck high; the
  // others still match the image.
  for (std::uint8_t& byte : b.got) byte = static_cast<std::uint8_t>(byte | bits);
  return b;
}

Block with_bits_low(std::uint8_t bank, std::uint32_t offset, std::uint8_t bits) {
  Block b{bank, offset, pattern(offset), {}};
  b.got = b.expected;
  // The reverse of with_bits_high: only bytes that have one of the bits at 1 change.
  for (std::uint8_t& byte : b.got) byte = static_cast<std::uint8_t>(byte & ~bits);
  return b;
}

Block scattered(std::uint8_t bank, std::uint32_t offset) {
  Block b{bank, offset, pattern(offset), {}};
  b.got = b.expected;
  b.got[3] ^= 0x81;  // one bit up, one down
  // Bits 0, 4 and 7 change in just two of the 64 bytes, which no single stuck line explains.
  b.got[40] ^= 0x10;
  return b;
}

struct Case {
  const char* name;
  std::vector<Block> blocks;
  std::vector<std::pair<std::uint8_t, int>> folds;  // lower bank, bank bit
  const char* says;     // the line after the map; nullptr: none
  const char* saysNot;  // a line that must not come
};

// GoogleTest finds this by its name and prints a failing parameter with it; otherwise it would
// dump the struct's raw bytes.
[[maybe_unused]] void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::string diagnosis_of(const Case& c) {
  Differences d;
  // Banks 112 to 127 stand for the image here: the last argument is true for the image's banks and
  // false for those below, as the map test shows.
  for (int bank = 112; bank < 128; ++bank) note_match(&d, static_cast<std::uint8_t>(bank), true);
  for (const Block& b : c.blocks) note_difference(&d, b.bank, b.offset, b.got.data(), b.expected.data(), kBlock);
  // A fold says that the lower bank reads what was written to the bank with that bit set: 94 with
  // bit 5 (0x20) is 126.
  for (const auto& fold : c.folds) note_fold(&d, fold.first, fold.second);
  return test::printed([&] { print_diagnosis(d); });
}

class DiagnosisTest : public testing::TestWithParam<Case> {};

TEST_P(DiagnosisTest, NamesThePatternOfTheDifferences) {
  const Case& c = GetParam();
  std::string out = diagnosis_of(c);
  // A null says or saysNot leaves that half of the check out.
  if (c.says != nullptr) EXPECT_NE(out.find(c.says), std::string::npos) << out;
  if (c.saysNot != nullptr) EXPECT_EQ(out.find(c.saysNot), std::string::npos) << out;
}

// 0x24 is bits 2 and 5 together. The two fold cases note no differing block, so their verdict
// rests on the folds alone; in the last one bit 5 for bank 94 and bit 6 for bank 63 contradict
// each other, and neither may be blamed.
const Case kCases[] = {
    {"OneStuckBitInOneBlock", {with_bits_high(127, 0x4000, 0x08)}, {},
     "Data bit 3 stays 1 in ", "bad contact"},
    {"TwoStuckBitsOverTwoBanks", {with_bits_high(120, 0x0100, 0x24), with_bits_high(127, 0x4000, 0x24)}, {},
     "Data bits 2 and 5 stay 1 in ", "bad contact"},
    {"BitsReadingZero", {with_bits_low(127, 0x0000, 0x01)}, {},
     "Data bit 0 reads 0 where the image has 1 in ", "stays 1"},
    {"NoPattern", {scattered(127, 0x0040), scattered(113, 0x8000)}, {},
     "look like a bad contact. Clean the cartridge's edge connector and run the pass again.", "Data bit"},
    {"AFoldOfTwoBanks", {}, {{94, 5}, {95, 5}},
     "Bank bit 5 (0x20) seems not to reach the cartridge: banks 94 and 95 read what was written to banks 126 and "
     "127.",
     "bad contact"},
    {"FoldsThatDisagreeAreNoLine", {}, {{94, 5}, {63, 6}}, nullptr, "seems not to reach"},
};

// The names become part of the test names, so they must be unique and made of letters and digits,
// without spaces.
INSTANTIATE_TEST_SUITE_P(Sets, DiagnosisTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The stuck bit of a block reads 1 only where the image has it 0: the count is of those bytes,
// and the place is the first of them.
TEST(DiagnosisTextTest, CountsTheBytesAndNamesWhereTheyStart) {
  Block b = with_bits_high(127, 0x4000, 0x08);
  unsigned differing = 0;
  int first = -1;
  for (std::uint32_t i = 0; i < kBlock; ++i) {
    // The block starts 0x5A, 0x7F, 0x10. The first two have bit 3 set already, and the third reads
    // 0x18, so the place named is 0x4002 and not the block's start.
    if (b.got[i] != b.expected[i] && first < 0) first = static_cast<int>(i);
    differing += b.got[i] != b.expected[i];
  }
  Case c{"", {b}, {}, nullptr, nullptr};
  std::string out = diagnosis_of(c);
  char line[128];
  std::snprintf(line, sizeof line, "Data bit 3 stays 1 in %u bytes of bank 127 from 0x%04X: a worn cell", differing,
                0x4000 + first);
  EXPECT_NE(out.find(line), std::string::npos) << out;
}

TEST(DiagnosisTextTest, TheMapShowsEachBankInRowsOfSixteen) {
  Differences d;
  // Bank 126 is left out on purpose and 127 is noted as differing below, so the last row shows 14
  // dots, a dash and an X.
  for (int bank = 0; bank < 126; ++bank) note_match(&d, static_cast<std::uint8_t>(bank), bank >= 112);
  Block b = with_bits_high(127, 0, 0x01);
  note_difference(&d, 127, 0, b.got.data(), b.expected.data(), kBlock);
  std::string out = test::printed([&] { print_diagnosis(d); });
  EXPECT_NE(out.find("\nThe banks, 16 a row:  . matched   X differed   - not read\n"
                     "    0  ................\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\n  112  ..............-X\n"), std::string::npos) << out;
}

// The pass's blocks as a verify notes them, for the verdicts that weigh the whole image: each
// image bank's 1024 blocks either match or read as the fault makes them.
struct WholeCase {
  const char* name;
  // What block b of bank `bank` reads, given what it should; nullptr: it matches.
  std::vector<std::uint8_t> (*reads)(std::uint8_t bank, std::uint32_t block, const std::vector<std::uint8_t>& expected);
  const char* says;
  const char* saysNot;
};

std::vector<std::uint8_t> erased(std::uint8_t, std::uint32_t, const std::vector<std::uint8_t>&) {
  return std::vector<std::uint8_t>(kBlock, 0xFF);
}
std::vector<std::uint8_t> erased_from_bank_126_half(std::uint8_t bank, std::uint32_t block,
                                                    const std::vector<std::uint8_t>& expected) {
  // Block 512 of 64 bytes starts at offset 0x8000, the place that the verdict must name.
  return bank > 126 || (bank == 126 && block >= 512) ? std::vector<std::uint8_t>(kBlock, 0xFF) : expected;
}
std::vector<std::uint8_t> another_image(std::uint8_t bank, std::uint32_t block, const std::vector<std::uint8_t>&) {
  // Since only the seed's low byte has an effect, a few blocks agree with the image by chance: 8
  // of the 1024 in bank 125 and as many in bank 127. The verdict has to hold in spite of them.
  return pattern(bank * 7919u + block * 31u + 5u);
}
std::vector<std::uint8_t> one_byte(std::uint8_t bank, std::uint32_t block, const std::vector<std::uint8_t>& expected) {
  std::vector<std::uint8_t> got = expected;
  // The image has 0x80 at this byte, so the cartridge reads 0x90: one bit of one byte in the whole
  // pass, too little to blame a line for.
  if (bank == 127 && block == 3) got[5] = static_cast<std::uint8_t>(got[5] ^ (1 << 4));
  return got;
}

std::string whole_diagnosis(const WholeCase& c) {
  Differences d;
  // The image takes banks 124 to 127; those below are noted as matching but outside it, so they
  // must not keep a blank cartridge from being called blank.
  for (int bank = 0; bank < 124; ++bank) note_match(&d, static_cast<std::uint8_t>(bank), false);
  for (int bank = 124; bank < 128; ++bank) {
    for (std::uint32_t block = 0; block < 1024; ++block) {
      std::vector<std::uint8_t> expected = pattern(bank * 1024u + block);
      std::vector<std::uint8_t> got = c.reads(static_cast<std::uint8_t>(bank), block, expected);
      // A reads function makes a block match by returning the expected bytes unchanged.
      if (got == expected) {
        note_match(&d, static_cast<std::uint8_t>(bank), true);
      } else {
        note_difference(&d, static_cast<std::uint8_t>(bank), block * kBlock, got.data(), expected.data(), kBlock);
      }
    }
  }
  return test::printed([&] { print_diagnosis(d); });
}

TEST(WholeDiagnosisTest, ClaimsOnlyWhatTheBytesShow) {
  const WholeCase cases[] = {
      {"blank", erased, "The cartridge reads erased (0xFF) throughout the image's banks: it is blank.\n", "Data bit"},
      {"written half-way", erased_from_bank_126_half,
       "From bank 126, offset 0x8000 on, the cartridge reads erased (0xFF): the writing stopped there.\n", "Data bit"},
      {"another image", another_image,
       "Whole banks differ, with no pattern of a line or a cell: the cartridge holds a different image.\n",
       "bad contact"},
      {"one byte", one_byte,
       "Data bit 4 reads ", "line"},
  };
  for (const WholeCase& c : cases) {
    std::string out = whole_diagnosis(c);
    EXPECT_NE(out.find(c.says), std::string::npos) << c.name << "\n" << out;
    // These cases are told apart by what they must not say as well: an erased chip also has bits
    // that read 1 where the image has 0, but must not be put down to a data bit.
    EXPECT_EQ(out.find(c.saysNot), std::string::npos) << c.name << "\n" << out;
  }
}

// A stuck bit across the image's banks names its range from the lowest bank up, whatever the
// banks below show; leftovers below have a line of their own.
TEST(WholeDiagnosisTest, TheRangeRunsUpwardsAndTheBanksBelowStandApart) {
  Differences d;
  Block low = with_bits_high(120, 0x0100, 0x04);
  Block high = with_bits_high(127, 0x4000, 0x04);
  for (int bank = 120; bank < 128; ++bank) note_match(&d, static_cast<std::uint8_t>(bank), true);
  note_difference(&d, 120, low.offset, low.got.data(), low.expected.data(), kBlock);
  note_difference(&d, 127, high.offset, high.got.data(), high.expected.data(), kBlock);
  // Banks 5 and 6 lie below the image's 120 to 127. They are counted in their own line and must
  // not stretch the range down to bank 5.
  note_below(&d, 5);
  note_below(&d, 6);
  std::string out = test::printed([&] { print_diagnosis(d); });
  EXPECT_NE(out.find(" of banks 120 to 127 from bank 120, offset 0x01"), std::string::npos) << out;
  EXPECT_NE(out.find("2 banks below the image do not read erased: the chip was not erased there.\n"), std::string::npos)
      << out;
}

TEST(WholeDiagnosisTest, TwoBanksWrittenIntoOneNameTheirBankBit) {
  Differences d;
  for (int bank = 126; bank < 128; ++bank) {
    for (int block = 0; block < 4; ++block) {
      // The bytes depend on the offset alone, so banks 126 and 127 get the same blocks, as they
      // would if both were written to one place.
      Block b = scattered(static_cast<std::uint8_t>(bank), static_cast<std::uint32_t>(block) * kBlock);
      note_difference(&d, static_cast<std::uint8_t>(bank), b.offset, b.got.data(), b.expected.data(), kBlock);
      // Bit 0 is the one in which banks 126 (0x7E) and 127 (0x7F) differ. It is noted once for
      // each of the 8 differing blocks.
      note_and_fold(&d, 0);
    }
  }
  std::string out = test::printed([&] { print_diagnosis(d); });
  EXPECT_NE(out.find("Bank bit 0 (0x01) seems not to reach the cartridge: banks 126 and 127 read the same bytes, the "
                     "two halves of the image ANDed"),
            std::string::npos)
      << out;
  // Scattered blocks without these notes are called a bad contact in the NoPattern case, so the
  // bank bit's verdict has to take that one's place.
  EXPECT_EQ(out.find("bad contact"), std::string::npos) << out;
}

}  // namespace
