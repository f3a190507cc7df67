/*
 * Checks the text print_diagnosis gives for differences between an image and what was read back.
 * Block builders make an expected pattern and a damaged copy, diagnosis_of feeds blocks and folds
 * into a fresh Differences and captures the printed output, and the tests search that output for
 * substrings. The table covers which sentence is chosen, while the two separate tests pin the byte
 * count with its start address and the bank map.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/verify_diagnosis.h"
#include "board_fixture.h"

namespace {

// Length passed to note_difference for both buffers, so expected and got must hold at least this
// many bytes. The fixed indexes in scattered must stay below it too.
constexpr std::uint32_t kBlock = 64;

// A block of the image, and the same block as a cartridge with the given fault reads it.
struct Block {
  std::uint8_t bank;
  std::uint32_t offset;
  std::vector<std::uint8_t> expected;
  std::vector<std::uint8_t> got;
};

// 37 is odd, so the 64 bytes are all distinct modulo 256 and a forced bit meets both zeros and
// ones. The result depends only on the inputs, so a test can work out the differing bytes itself.
std::vector<std::uint8_t> pattern(std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(kBlock);
  for (std::uint32_t i = 0; i < kBlock; ++i) bytes[i] = static_cast<std::uint8_t>((i * 37 + seed * 11) ^ 0x5A);
  return bytes;
}

Block with_bits_high(std::uint8_t bank, std::uint32_t offset, std::uint8_t bits) {
  Block b{bank, offset, pattern(offset), {}};
  b.got = b.expected;
  for (std::uint8_t& byte : b.got) byte = static_cast<std::uint8_t>(byte | bits);
  return b;
}

Block with_bits_low(std::uint8_t bank, std::uint32_t offset, std::uint8_t bits) {
  Block b{bank, offset, pattern(offset), {}};
  b.got = b.expected;
  for (std::uint8_t& byte : b.got) byte = static_cast<std::uint8_t>(byte & ~bits);
  return b;
}

// At offset 0x0040, byte 3 goes from 0x75 to 0xF4: bit 7 rises and bit 0 falls, so no single stuck
// level explains the block.
Block scattered(std::uint8_t bank, std::uint32_t offset) {
  Block b{bank, offset, pattern(offset), {}};
  b.got = b.expected;
  b.got[3] ^= 0x81;  // one bit up, one down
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

std::string diagnosis_of(const Case& c) {
  Differences d;
  // Banks 112 to 127 are noted as matched first, so the banks of the table's blocks get a match
  // and then a difference.
  for (int bank = 112; bank < 128; ++bank) note_match(&d, static_cast<std::uint8_t>(bank));
  for (const Block& b : c.blocks) note_difference(&d, b.bank, b.offset, b.got.data(), b.expected.data(), kBlock);
  for (const auto& fold : c.folds) note_fold(&d, fold.first, fold.second);
  return test::printed([&] { print_diagnosis(d); });
}

class DiagnosisTest : public testing::TestWithParam<Case> {};

TEST_P(DiagnosisTest, NamesThePatternOfTheDifferences) {
  const Case& c = GetParam();
  std::string out = diagnosis_of(c);
  // A substring search lets an expected text stop before the counts and addresses that follow it.
  if (c.says != nullptr) EXPECT_NE(out.find(c.says), std::string::npos) << out;
  if (c.saysNot != nullptr) EXPECT_EQ(out.find(c.saysNot), std::string::npos) << out;
}

// Masks give the bit numbers: 0x24 is bits 2 and 5. A fold pairs a lower bank with that bank plus
// the bit's value, so 94 with bit 5 means 94 + 32 = 126.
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

// The names become test name suffixes, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Sets, DiagnosisTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The stuck bit of a block reads 1 only where the image has it 0: the count is of those bytes,
// and the place is the first of them.
TEST(DiagnosisTextTest, CountsTheBytesAndNamesWhereTheyStart) {
  // Bytes 0 and 1 are 0x5A and 0x7F, with bit 3 already set; byte 2 is 0x10, so the first
  // difference is at 0x4002.
  Block b = with_bits_high(127, 0x4000, 0x08);
  unsigned differing = 0;
  int first = -1;
  for (std::uint32_t i = 0; i < kBlock; ++i) {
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

// Notes banks directly because diagnosis_of would mark 126 as matched. Bank 126 is left out on
// purpose, so the row from 112 ends with 14 dots, a dash and an X.
TEST(DiagnosisTextTest, TheMapShowsEachBankInRowsOfSixteen) {
  Differences d;
  for (int bank = 0; bank < 126; ++bank) note_match(&d, static_cast<std::uint8_t>(bank));
  Block b = with_bits_high(127, 0, 0x01);
  note_difference(&d, 127, 0, b.got.data(), b.expected.data(), kBlock);
  std::string out = test::printed([&] { print_diagnosis(d); });
  EXPECT_NE(out.find("\nThe banks, 16 a row:  . matched   X differed   - not read\n"
                     "    0  ................\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\n  112  ..............-X\n"), std::string::npos) << out;
}

}  // namespace
