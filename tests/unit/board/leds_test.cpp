/*
 * Drives led_progress_percent with rising byte counts and checks the commands that reach a virtual
 * board and the state it ends in. A full run calls it once per 64 bytes of a 65536-byte bank, 1024
 * calls in all. The fixture's display_ carries the progress from call to call, even across a
 * second connect. The exact sequences hold only from a new display_, which gtest provides by
 * building a new fixture object for each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_fixture.h"
#include "fake_platform.h"
#include "board/protocol.h"
#include "board/leds.h"

namespace {

constexpr std::uint32_t kOneBank = 65536;
// The division gives 2340 and drops a remainder of 16, so 28 steps reach 65520. With the step the
// first call makes, a run has 29 steps, and the last falls on the last call, as 65472 is still
// below 65520.
constexpr std::uint32_t kStep = kOneBank / 28;  // the step of a one-bank image

class LedArrayTest : public test::BoardFixture {
 protected:
  // Every call of a one-bank run: one per frame.
  void play_one_bank_run() {
    for (std::uint32_t written = 64; written <= kOneBank; written += 64) led_progress_percent(link_, &display_, written, kStep);
  }

  std::vector<std::string> bitmaps(const sim::Board& board) const {
    std::vector<std::string> all;
    for (const auto& unit : test::units_starting(board, protocol::kLedBitmap)) all.push_back(number_text(unit));
    return all;
  }

  static std::string number_text(const std::vector<std::uint8_t>& unit) {
    // The unit must not be empty, or end() - 1 is out of range. The leading command letter stays
    // in the text, as in L4001.
    return std::string(unit.begin(), unit.end() - 1);  // without the closing zero
  }

  LedDisplay display_;
};

// Each blink names the bit that the next bitmap adds: 14 comes before L4001, which adds bit 14.
// The second is the exception, 28 where the next bitmap, L4003, adds bit 1.
const std::vector<std::uint8_t> kBlinksOfARun = {14, 28, 15, 2,  16, 3,  17, 4,  18, 5,  19, 6,  20, 7,
                                                 21, 8,  22, 9, 23, 10, 24, 11, 25, 12, 26, 13, 27};

TEST_F(LedArrayTest, OtherBoardsGetNothingAndTheDisplayDoesNotMove) {
  sim::Board& board = connect({}, 5);
  led_progress_percent(link_, &display_, 64, kStep);
  led_progress_percent(link_, &display_, kOneBank, kStep);
  EXPECT_TRUE(test::units(board).empty());

  // This connect destroys the first board, so the reference above must not be used from here on.
  // display_ is kept, so L1 here shows that the two earlier calls left it at its start.
  sim::Board& array = connect({}, 90);
  led_progress_percent(link_, &display_, 64, kStep);
  EXPECT_EQ(bitmaps(array), std::vector<std::string>{"L1"}) << "the display starts at its first step";
}

TEST_F(LedArrayTest, TheFirstCallMakesAStepAndACallBelowTheNextStepSendsNothing) {
  sim::Board& array = connect({}, 90);
  std::uint64_t start = fake::now_us();
  led_progress_percent(link_, &display_, 64, kStep);
  EXPECT_EQ(fake::now_us() - start, 50000u) << "a step costs 20 ms for the bitmap and 30 ms for the blink";
  // Two commands of three units each: the stop command, the unlock number, then the bitmap or the
  // blink.
  EXPECT_EQ(test::units(array).size(), 6u) << "64 is below the step size, but the first call makes a step";
  led_progress_percent(link_, &display_, 128, kStep);
  EXPECT_EQ(test::units(array).size(), 6u);
}

TEST_F(LedArrayTest, AWholeRunLightsBothHalvesInTurn) {
  sim::Board& array = connect({}, 90);
  play_one_bank_run();
  std::vector<std::string> sent = bitmaps(array);
  ASSERT_EQ(sent.size(), 29u);
  const std::vector<std::string> firstSeven = {"L1", "L4001", "L4003", "Lc003", "Lc007", "L1c007", "L1c00f"};
  EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 7), firstSeven);
  EXPECT_EQ(sent[25], "L7ffdfff");
  EXPECT_EQ(sent[26], "L7ffffff");
  EXPECT_EQ(sent[27], "Lfffffff");
  EXPECT_EQ(sent[28], "Lfffffff") << "step 29 sets bit 14 again and still sends";
  EXPECT_EQ(array.snapshot().ledBitmap, 0xFFFFFFFu);
  EXPECT_TRUE(array.snapshot().errors.empty());
}

TEST_F(LedArrayTest, AWholeRunBlinksTwentySevenTimesAndNeverLedZero) {
  sim::Board& array = connect({}, 90);
  play_one_bank_run();
  EXPECT_EQ(array.snapshot().blinks, kBlinksOfARun) << "no blink on steps 28 and 29";
}

TEST_F(LedArrayTest, EveryLedCommandOpensWithTheStopCommandAndTheUnlockNumber) {
  sim::Board& array = connect({}, 90);
  play_one_bank_run();
  std::vector<std::vector<std::uint8_t>> all = test::units(array);
  int commands = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].front() != protocol::kLedBitmap && all[i].front() != protocol::kBlink) continue;
    ++commands;
    ASSERT_GE(i, 2u);
    EXPECT_EQ(all[i - 2], std::vector<std::uint8_t>{protocol::kStop});
    EXPECT_EQ(number_text(all[i - 1]), "#5e3a7c1");
  }
  // Without this count the loop would also pass if no LED command had been sent at all.
  EXPECT_EQ(commands, 29 + 27);
}

TEST_F(LedArrayTest, ACountFarAheadOfTheNextStepStillMakesOneStepOnly) {
  sim::Board& array = connect({}, 90);
  play_one_bank_run();
  std::size_t before = bitmaps(array).size();
  // The count lies far more than one step ahead, so code that caught up on the missed steps would
  // send many bitmaps here.
  led_progress_percent(link_, &display_, 0xFFFFFFFFu, kStep);
  EXPECT_EQ(bitmaps(array).size(), before + 1);
  EXPECT_EQ(array.snapshot().blinks.size(), kBlinksOfARun.size()) << "no blink after the 27th";
}

}  // namespace
