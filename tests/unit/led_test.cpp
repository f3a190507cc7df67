#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_fixture.h"
#include "fake_platform.h"
#include "protocol.h"
#include "setup.h"

namespace {

// The display's state lives for the whole process and is never reset, as in the tool, where one
// flash run makes one display; so a whole run is one test.
class LedArrayTest : public test::BoardFixture {};

std::string number_text(const std::vector<std::uint8_t>& unit) {
  return std::string(unit.begin(), unit.end() - 1);  // without the closing zero
}

TEST_F(LedArrayTest, AWholeRunLightsBothHalvesAndBlinksTwentySevenTimes) {
  sim::Board& board = connect({}, 5);
  const std::uint32_t step = 65536 / 28;  // a one-bank image

  // On any other board nothing is sent and the state does not move.
  led_progress_percent(64, step);
  led_progress_percent(65536, step);
  EXPECT_TRUE(test::units(board).empty());

  sim::BoardConfig config;
  sim::Board& array = connect(config, 90);
  std::vector<std::size_t> unitsAfterCall;
  std::uint64_t firstStepStart = fake::now_us();
  led_progress_percent(64, step);
  std::uint64_t firstStepTime = fake::now_us() - firstStepStart;
  unitsAfterCall.push_back(test::units(array).size());
  for (std::uint32_t written = 128; written <= 65536; written += 64) {
    led_progress_percent(written, step);
    unitsAfterCall.push_back(test::units(array).size());
  }

  EXPECT_EQ(firstStepTime, 50000u) << "a step costs 20 ms for the bitmap and 30 ms for the blink";
  EXPECT_EQ(unitsAfterCall.front(), 6u) << "the very first call makes a step although 64 is below the step size";
  // A call below the threshold sends nothing: the second call comes 64 bytes after the first.
  EXPECT_EQ(unitsAfterCall[1], unitsAfterCall[0]);

  std::vector<std::string> bitmaps;
  for (const auto& unit : test::units_starting(array, 'L')) bitmaps.push_back(number_text(unit));
  ASSERT_EQ(bitmaps.size(), 29u);
  const std::vector<std::string> firstSeven = {"L1", "L4001", "L4003", "Lc003", "Lc007", "L1c007", "L1c00f"};
  EXPECT_EQ(std::vector<std::string>(bitmaps.begin(), bitmaps.begin() + 7), firstSeven);
  EXPECT_EQ(bitmaps[25], "L7ffdfff");
  EXPECT_EQ(bitmaps[26], "L7ffffff");
  EXPECT_EQ(bitmaps[27], "Lfffffff");
  EXPECT_EQ(bitmaps[28], "Lfffffff") << "step 29 sets bit 14 again and still sends";
  EXPECT_EQ(array.led_bitmap(), 0xFFFFFFFu);

  const std::vector<std::uint8_t> blinks = {14, 28, 15, 2,  16, 3,  17, 4,  18, 5,  19, 6,  20, 7,
                                            21, 8,  22, 9, 23, 10, 24, 11, 25, 12, 26, 13, 27};
  EXPECT_EQ(array.blinks(), blinks) << "no blink on steps 28 and 29, and never LED 0";

  // Every LED command opens with the stop command and the unlock number.
  const std::string unlock = "#5e3a7c1";
  std::vector<std::vector<std::uint8_t>> all = test::units(array);
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].front() == 'L' || all[i].front() == 'B') {
      ASSERT_GE(i, 2u);
      EXPECT_EQ(all[i - 2], std::vector<std::uint8_t>{'0'});
      EXPECT_EQ(number_text(all[i - 1]), unlock);
    }
  }
  EXPECT_TRUE(array.errors().empty());

  // A count far ahead of the threshold still makes one step only.
  std::size_t before = test::units_starting(array, 'L').size();
  led_progress_percent(0xFFFFFFFFu, step);
  EXPECT_EQ(test::units_starting(array, 'L').size(), before + 1);
  EXPECT_EQ(array.blinks().size(), blinks.size()) << "no blink after the 27th";
}

}  // namespace
