/*
 * Checks the questions asked about a board's code, and the table of board models, against fixed
 * expectations. The group test takes codes on both sides of each boundary, while the table test
 * walks through all 256 values a code can have.
 */
#include <gtest/gtest.h>

#include "board/models.h"

namespace {

// The codes at each edge of every group.
TEST(PcbGroupTest, EachGroupStartsAndEndsAtItsCodes) {
  struct Case {
    int code;
    bool powerCommands;
    bool ledArray;
    bool speedStep;
    bool powerUp;
    bool drivable;
  };
  // Neighbouring codes pin the edges: 4 and 5 show where the power commands begin, 89 and 90 where
  // they end. Code 101 stands alone, taking the speed step but no power commands.
  const Case cases[] = {
      {0, false, false, false, false, true},   {1, false, false, false, false, false},
      {2, false, false, false, false, true},   {3, false, false, false, false, true},
      {4, false, false, false, true, true},    {5, true, false, true, true, true},
      {89, true, false, true, true, true},     {90, false, true, false, true, true},
      {91, false, false, false, false, true},  {100, false, false, false, false, true},
      {101, false, false, true, false, true},  {102, false, false, false, false, true},
      {255, false, false, false, false, true},
  };
  for (const Case& c : cases) {
    // The table keeps the code as int so that a failure prints a number; a uint8_t would be
    // streamed as a character.
    auto code = static_cast<std::uint8_t>(c.code);
    EXPECT_EQ(pcb_takes_power_commands(code), c.powerCommands) << c.code;
    EXPECT_EQ(pcb_is_led_array(code), c.ledArray) << c.code;
    EXPECT_EQ(pcb_takes_speed_step(code), c.speedStep) << c.code;
    EXPECT_EQ(pcb_takes_power_up(code), c.powerUp) << c.code;
    EXPECT_EQ(pcb_is_drivable(code), c.drivable) << c.code;
  }
}

// The rows do not overlap: every code in a row finds that row, and only the named codes have a
// name.
TEST(BoardModelTest, EveryCodeFindsOneRow) {
  int named = 0;
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never end.
  for (int code = 0; code <= 255; ++code) {
    const BoardModel& model = board_model(static_cast<std::uint8_t>(code));
    EXPECT_LE(model.firstCode, code);
    EXPECT_GE(model.lastCode, code);
    if (model.name != nullptr) ++named;
  }
  EXPECT_EQ(named, 1 + 1 + 1 + 85 + 1 + 1 + 1);
}

}  // namespace
