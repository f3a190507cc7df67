#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "board/protocol.h"
#include "board_fixture.h"
#include "cartridge/flash_chip.h"
#include "fake_platform.h"
#include "recorded_events.h"

namespace {

// The quick erase on the virtual board, through the identification that leads to it.
class QuickEraseTest : public test::BoardFixture {
 protected:
  sim::Board& board_with(sim::SectorLayout layout, std::uint32_t never_ends_at = 0) {
    sim::BoardConfig config;
    config.startPowered = true;
    config.cartridge.sectors = layout;
    config.cartridge.sectorNeverEndsAt = never_ends_at;
    return connect(config);
  }
  CartridgeResult quick_erase(std::uint32_t image_banks, EraseScope* scope) {
    *scope = EraseScope{true, (128 - image_banks) * 65536u, 0};
    return ws_identify_and_erase(link_, &events_, scope);
  }
  test::RecordedEvents events_;
};

struct QuickCase {
  const char* name;
  sim::SectorLayout layout;
  std::uint32_t banks;
  std::uint32_t sectors;  // 0: the whole chip
  const char* wholeChip;  // why, when the whole chip is erased
};

TEST_F(QuickEraseTest, ErasesTheSectorsUnderTheImageAndNothingBelow) {
  const QuickCase cases[] = {
      {"uniform", sim::SectorLayout::Uniform, 4, 4, nullptr},
      {"top boot listed first", sim::SectorLayout::TopBoot, 2, 1 + 8, nullptr},
      {"top boot in order", sim::SectorLayout::TopBootInOrder, 2, 1 + 8, nullptr},
      {"bottom boot", sim::SectorLayout::BottomBoot, 3, 3, nullptr},
      {"no table", sim::SectorLayout::None, 4, 0, "whole chip no table"},
      {"a table of 4 MiB", sim::SectorLayout::NoSense, 4, 0, "whole chip no sense"},
      {"near 8 MiB", sim::SectorLayout::Uniform, 100, 0, "whole chip quicker"},
      // Tables that lie: the image's range reads back unerased, and the whole chip follows.
      {"top boot with boot location 0", sim::SectorLayout::TopBootUnmarked, 4, 0, "whole chip not erased"},
      {"a table twice as wide as the chip", sim::SectorLayout::TableWiderThanChip, 4, 0, "whole chip not erased"},
  };
  for (const QuickCase& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    events_ = {};
    sim::Board& board = board_with(c.layout);
    const std::vector<std::uint8_t> before = board.flash();
    EraseScope scope;
    ASSERT_TRUE(is_done(quick_erase(c.banks, &scope)));
    const std::vector<std::uint8_t> after = board.flash();
    const std::size_t imageStart = (128 - c.banks) * 65536u;
    EXPECT_TRUE(board.snapshot().errors.empty()) << board.snapshot().errors.front();
    EXPECT_EQ(board.snapshot().queries, 1);
    if (c.sectors == 0) {
      EXPECT_EQ(events_.count(c.wholeChip), 1u);
      EXPECT_EQ(board.snapshot().chipErases, 1);
      EXPECT_EQ(scope.erasedFrom, 0u);
      continue;
    }
    EXPECT_EQ(board.snapshot().chipErases, 0);
    EXPECT_EQ(board.snapshot().sectorErases, static_cast<int>(c.sectors));
    EXPECT_EQ(events_.count("sectors " + std::to_string(c.sectors) + " " + std::to_string(c.banks * 65536u)), 1u);
    EXPECT_EQ(events_.count("sector"), c.sectors);
    EXPECT_EQ(scope.erasedFrom, imageStart);
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(imageStart), after.begin()))
        << "the banks below keep their bytes";
    EXPECT_TRUE(std::all_of(after.begin() + static_cast<std::ptrdiff_t>(imageStart), after.end(),
                            [](std::uint8_t b) { return b == 0xFF; }))
        << "every byte under the image reads erased";
    // The query and its reset come after the identification, before any erase cycle.
    std::vector<std::vector<std::uint8_t>> cycles = test::units_starting(board, 0x85);
    ASSERT_GE(cycles.size(), 6u);
    EXPECT_EQ(cycles[4], (std::vector<std::uint8_t>{0x85, 0x02, 0x00, 0xAA, 0x00, 0x98}));
    EXPECT_EQ(cycles[5], (std::vector<std::uint8_t>{0x85, 0x02, 0x0A, 0xAA, 0x00, 0xF0}));
  }
}

// A chip that erases 128 KiB where its table says 64 KiB: the erase of an image's first sector at
// an odd bank takes the bank below, which comes back as it was, told once; an image from an even
// bank reaches nothing below, and nothing more is read.
TEST_F(QuickEraseTest, WhatAWideEraseTakesBelowTheImageIsWrittenBack) {
  struct WideCase {
    std::uint32_t banks;
    std::size_t tookBelow;
  };
  for (const WideCase& c : {WideCase{3, 1}, WideCase{1, 1}, WideCase{4, 0}}) {
    SCOPED_TRACE(c.banks);
    fake::reset();
    events_ = {};
    sim::Board& board = board_with(sim::SectorLayout::ChipWiderThanTable);
    const std::vector<std::uint8_t> before = board.flash();
    EraseScope scope;
    ASSERT_TRUE(is_done(quick_erase(c.banks, &scope)));
    const std::size_t imageStart = (128 - c.banks) * 65536u;
    EXPECT_EQ(events_.count("took below 65536"), c.tookBelow);
    EXPECT_EQ(scope.erasedFrom, imageStart);
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(imageStart),
                           board.flash().begin()))
        << "the banks below keep their bytes";
    EXPECT_EQ(board.snapshot().frames, c.tookBelow * 1024u) << "the bank below, frame by frame";
    EXPECT_TRUE(board.snapshot().errors.empty()) << board.snapshot().errors.front();
  }
}

// Behind an adapter whose latency timer holds each answer, the read-backs around a quick erase
// (the bank kept below the image, the check of the erased range) take seconds with no bar: each
// tells, once it has run 2 s, what its rest takes, and the adapter's pace is told as for any
// other answers. A board at the line's pace is told nothing.
TEST_F(QuickEraseTest, ASlowReadBackAroundTheEraseSaysWhatItsRestTakes) {
  for (std::uint64_t latencyUs : {std::uint64_t{0}, std::uint64_t{16000}}) {
    SCOPED_TRACE(latencyUs);
    fake::reset();
    events_ = {};
    sim::BoardConfig config;
    config.startPowered = true;
    config.cartridge.sectors = sim::SectorLayout::ChipWiderThanTable;
    config.line.latencyTimerUs = latencyUs;
    connect(config);
    EraseScope scope;
    const std::uint64_t start = fake::now_us();
    ASSERT_TRUE(is_done(quick_erase(33, &scope)));
    const std::uint64_t took = fake::now_us() - start;
    if (latencyUs == 0) {
      EXPECT_EQ(events_.count("read back slow"), 0u);
      EXPECT_EQ(events_.count("held answers"), 0u);
      continue;
    }
    // The bank below (1024 blocks) before the erase and after its writing back, and 2 blocks of
    // every 4 KiB of 33 banks (1056): each its own step, each told. The bank below's samples after
    // the erase (32 blocks) take under 2 s.
    EXPECT_EQ(events_.count("read back slow"), 3u);
    EXPECT_EQ(events_.count("held answers"), 3u) << "the program tells the adapter once, each step its cost";
    EXPECT_GT(events_.slowRestUs, 10000000u) << "the check's rest at 16 ms an answer";
    EXPECT_LT(events_.slowRestUs, took);
  }
}

// A bank below that the erase took and whose cells no longer all program cannot be written back
// as it was: the read after the writing back finds it, and the erase ends with BelowNotKept, never
// as done.
TEST_F(QuickEraseTest, ABankBelowThatDoesNotTakeItsBytesBackFailsTheErase) {
  sim::BoardConfig config;
  config.startPowered = true;
  config.cartridge.sectors = sim::SectorLayout::ChipWiderThanTable;
  config.cartridge.stuckFrom = 124 * 65536u + 100;
  config.cartridge.stuckLength = 64;
  config.cartridge.stuckMask = 0xFF;
  connect(config);
  EraseScope scope;
  EXPECT_EQ(quick_erase(3, &scope).end, CartridgeEnd::BelowNotKept);
  EXPECT_EQ(events_.count("took below 65536"), 1u);
}

// The flash below that cannot be read whole before the erase cannot be kept: nothing is erased.
TEST_F(QuickEraseTest, FlashBelowThatCannotBeReadIsNotErased) {
  sim::BoardConfig config;
  config.startPowered = true;
  config.cartridge.sectors = sim::SectorLayout::ChipWiderThanTable;
  config.faults.shortBlockReadAt = 2 + 4 + 1;  // after the identification's 2 reads and the table's 4
  config.faults.shortBlockReads = 1000000;
  sim::Board& board = connect(config);
  EraseScope scope;
  EXPECT_EQ(quick_erase(3, &scope).end, CartridgeEnd::BelowUnreadable);
  EXPECT_EQ(board.snapshot().sectorErases, 0);
  EXPECT_EQ(board.snapshot().chipErases, 0);
}

// A sector that never reads erased ends the erase as the chip erase's time-out does, within the
// table's longest sector time and its margin, and no frame is sent.
TEST_F(QuickEraseTest, ASectorThatNeverFinishesTimesOut) {
  sim::Board& board = board_with(sim::SectorLayout::Uniform, 2);
  EraseScope scope;
  std::uint64_t start = fake::now_us();
  CartridgeResult result = quick_erase(4, &scope);
  EXPECT_EQ(result.end, CartridgeEnd::EraseTimedOut);
  EXPECT_FALSE(result.portGone);
  EXPECT_EQ(board.snapshot().sectorErases, 2);
  EXPECT_EQ(events_.count("sector"), 1u);
  std::uint64_t waited = fake::now_us() - start;
  EXPECT_GE(waited, 2u * 16384000u) << "twice the table's longest sector erase";
  EXPECT_LT(waited, 2u * 16384000u + 10000000u);
  EXPECT_EQ(board.snapshot().frames, 0u);
}

// The read-back after the sector erases costs the first and last block of every 4 KiB of the
// image's range, no more.
TEST_F(QuickEraseTest, TheReadBackReadsTwoBlocksOfEvery4KiB) {
  sim::Board& board = board_with(sim::SectorLayout::Uniform);
  EraseScope scope;
  ASSERT_TRUE(is_done(quick_erase(4, &scope)));
  const std::size_t reads = test::count_units(board, protocol::kBlockRead);
  // The identification's two, the table's, each sector's polls, and the read-back's 2 x 64.
  EXPECT_GE(reads, 128u);
  EXPECT_LE(reads, 128u + 2u + 4u + 4u * 4u);
}

// A table whose sector times reach past the chip erase's own limit is planned by no more.
TEST_F(QuickEraseTest, SectorTimesPastTheChipEraseLimitAreNoTable) {
  sim::BoardConfig config;
  config.startPowered = true;
  config.cartridge.tableSectorLog2Ms = 19;
  config.cartridge.tableSectorMostLog2 = 7;
  sim::Board& board = connect(config);
  EraseScope scope;
  ASSERT_TRUE(is_done(quick_erase(2, &scope)));
  EXPECT_EQ(events_.count("whole chip times"), 1u);
  EXPECT_EQ(board.snapshot().sectorErases, 0);
  EXPECT_EQ(board.snapshot().chipErases, 1);
}

// An empty image has no sector under it: nothing is erased.
TEST_F(QuickEraseTest, AnEmptyImageErasesNothing) {
  sim::Board& board = board_with(sim::SectorLayout::Uniform);
  EraseScope scope;
  ASSERT_TRUE(is_done(quick_erase(0, &scope)));
  EXPECT_EQ(events_.count("nothing to erase"), 1u);
  EXPECT_EQ(events_.count("sectors"), 0u);
  EXPECT_EQ(board.snapshot().sectorErases, 0);
  EXPECT_EQ(board.snapshot().chipErases, 0);
}

// The plain run asks no table: its wire stays as it was.
TEST_F(QuickEraseTest, ThePlainRunAsksNoTable) {
  sim::Board& board = board_with(sim::SectorLayout::TopBoot);
  EraseScope scope;
  ASSERT_TRUE(is_done(ws_identify_and_erase(link_, &events_, &scope)));
  EXPECT_EQ(board.snapshot().queries, 0);
  EXPECT_EQ(board.snapshot().chipErases, 1);
  EXPECT_EQ(board.snapshot().sectorErases, 0);
}

}  // namespace
