/*
 * Checks which flash offsets a write plan covers and which frames are then sent. The tests mark
 * ranges on a plan and ask about single offsets. They then put an erased frame and a frame with
 * data to three plans: a default one, one that skips erased frames, and one that also has a range
 * marked.
 */
#include <gtest/gtest.h>

#include <vector>

#include "board/protocol.h"
#include "cartridge/geometry.h"
#include "cartridge/write_plan.h"

namespace {

TEST(WritePlanTest, MarksExactlyTheBytesGivenInUnitsOf256) {
  WritePlan plan;
  // 0x7F0000 plus 0x2000 is 0x7F2000, the first offset past the mark, so 0x7F1FFF is the last one
  // inside; the cases probe both sides of each edge.
  mark_for_writing(&plan, 0x7F0000, 0x2000);  // an 8 KiB boot sector
  mark_for_writing(&plan, 0x12300, 0x100);    // a sector of one unit
  EXPECT_TRUE(plan.sectorsOnly);
  const struct {
    std::uint32_t offset;
    bool marked;
  } cases[] = {
      {0x7EFFFF, false}, {0x7F0000, true}, {0x7F1FFF, true}, {0x7F2000, false}, {0x122FF, false},
      {0x12300, true},   {0x123FF, true},  {0x12400, false}, {cart::kFlashSize, false},
  };
  for (const auto& c : cases) EXPECT_EQ(marked_for_writing(plan, c.offset), c.marked) << std::hex << c.offset;
}

TEST(WritePlanTest, AMarkReachingPastTheChipStopsAtItsTop) {
  WritePlan plan;
  mark_for_writing(&plan, cart::kFlashSize - 0x100, 0x10000);
  EXPECT_TRUE(marked_for_writing(plan, cart::kFlashSize - 1));
}

TEST(WritePlanTest, AFrameIsSentUnlessItIsOutsideTheSectorsOrOnly0xFFAfterAnErase) {
  const std::vector<std::uint8_t> erased(protocol::kDataBytesPerFrame, 0xFF);
  std::vector<std::uint8_t> data = erased;
  // One byte other than 0xFF is enough for the frame to count as data.
  data[63] = 0xFE;
  WritePlan plain;
  EXPECT_TRUE(frame_is_sent(plain, 0, erased.data())) << "the plain run sends every frame";
  WritePlan quick;
  quick.skipErasedFrames = true;
  EXPECT_FALSE(frame_is_sent(quick, 0, erased.data()));
  EXPECT_TRUE(frame_is_sent(quick, 0, data.data()));
  WritePlan update = quick;
  mark_for_writing(&update, 0x10000, 0x10000);
  // 0xFFC0 is 0x40 below the mark, so the frame is left out although it has data.
  EXPECT_FALSE(frame_is_sent(update, 0xFFC0, data.data())) << "a sector that holds the image";
  EXPECT_TRUE(frame_is_sent(update, 0x10000, data.data()));
  EXPECT_FALSE(frame_is_sent(update, 0x10040, erased.data()));
}

}  // namespace
