// --update on the virtual board: the comparison, the erase of the sectors that differ and the
// writing of their frames alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "board/protocol.h"
#include "board_fixture.h"
#include "board_log.h"
#include "cartridge/flash_chip.h"
#include "cartridge/geometry.h"
#include "cartridge/placement_check.h"
#include "cartridge/programming.h"
#include "cartridge/write_plan.h"
#include "fake_platform.h"
#include "flash_check.h"
#include "recorded_events.h"

namespace {

constexpr std::uint32_t kBank = cart::kBankSize;

std::vector<std::uint8_t> game(std::size_t size, unsigned seed) {
  std::vector<std::uint8_t> image(size);
  std::uint32_t x = 2463534242u + seed * 7919u;
  for (std::uint8_t& byte : image) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    byte = static_cast<std::uint8_t>(x);
  }
  return image;
}

std::uint32_t image_start(std::size_t size) {
  return static_cast<std::uint32_t>(cart::kFlashSize - (size + kBank - 1) / kBank * kBank);
}


class UpdateTest : public test::BoardFixture {
 protected:
  void TearDown() override {
    if (file_ != nullptr) std::fclose(file_);
  }

  sim::Board& board_holding(const std::vector<std::uint8_t>& old_image, sim::SectorLayout layout,
                            sim::BoardFaults faults = {}) {
    sim::BoardConfig config;
    config.startPowered = true;
    config.cartridge.sectors = layout;
    config.cartridge.startImage = old_image;
    config.faults = faults;
    return connect(config);
  }

  // The update as the flash run makes it: the comparison and the erase, then the writing of what
  // the plan leaves to write.
  CartridgeResult update(const std::vector<std::uint8_t>& image) {
    if (file_ != nullptr) std::fclose(file_);
    file_ = std::tmpfile();
    if (!image.empty()) std::fwrite(image.data(), 1, image.size(), file_);
    std::rewind(file_);
    plan_ = WritePlan{};
    plan_.skipErasedFrames = true;
    scope_ = EraseScope{};
    scope_.quick = true;
    scope_.imageStart = image_start(image.size());
    scope_.compareWith = file_;
    scope_.imageSize = static_cast<std::uint32_t>(image.size());
    scope_.plan = &plan_;
    CartridgeResult result = ws_identify_and_erase(link_, &events_, &scope_);
    if (!is_done(result) || scope_.imageHeld) return result;
    return ws_program_rom(link_, file_, static_cast<std::uint32_t>(image.size()), &events_, plan_);
  }

  std::FILE* file_ = nullptr;
  WritePlan plan_;
  EraseScope scope_;
  test::RecordedEvents events_;
};

struct UpdateCase {
  const char* name;
  sim::SectorLayout layout;
  std::vector<std::uint8_t> before;  // what the cartridge holds
  std::vector<std::uint8_t> image;
  int sectorErases;
  int chipErases;
  const char* said;  // an event the case must tell
};

std::vector<std::uint8_t> changed(std::vector<std::uint8_t> image, std::initializer_list<std::size_t> at) {
  for (std::size_t offset : at) image[offset] ^= 0x5A;
  return image;
}

TEST_F(UpdateTest, ErasesAndWritesExactlyTheSectorsThatDiffer) {
  const std::vector<std::uint8_t> build = game(1 << 20, 1);
  const std::vector<std::uint8_t> odd = game(200000, 2);
  const UpdateCase cases[] = {
      {"the same image", sim::SectorLayout::Uniform, build, build, 0, 0, "held"},
      {"one differing sector", sim::SectorLayout::Uniform, build, changed(build, {300000}), 1, 0, "differing 1 65536"},
      {"the last byte of a sector and the first of the next", sim::SectorLayout::Uniform, build,
       changed(build, {5 * kBank - 1, 5 * kBank}), 2, 0, "differing 2 131072"},
      // 4 banks on a top-boot chip: one 64 KiB sector and the first 8 KiB boot sector differ.
      {"top boot, odd size", sim::SectorLayout::TopBoot, odd, changed(odd, {70000, 3 * kBank + 0x100}), 2, 0,
       "differing 2 73728"},
      // The old build was longer: where the new one is 0xFF after its end, it still holds code.
      {"a shorter build", sim::SectorLayout::TopBoot, game(204000, 2), odd, 1, 0, "differing 1 8192"},
      {"another game", sim::SectorLayout::Uniform, game(1 << 20, 3), build, 16, 0, "differing 16 1048576"},
      {"another game over most of the chip", sim::SectorLayout::Uniform, game(100 * kBank, 4), game(100 * kBank, 5),
       0, 1, "whole chip quicker"},
      {"no table, the same image", sim::SectorLayout::None, build, build, 0, 0, "held"},
      {"no table, one differing byte", sim::SectorLayout::None, build, changed(build, {1000}), 0, 1,
       "whole chip sectors unknown"},
  };
  for (const UpdateCase& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    events_ = {};
    sim::Board& board = board_holding(c.before, c.layout);
    const std::vector<std::uint8_t> before = board.flash();
    ASSERT_TRUE(is_done(update(c.image)));
    const sim::BoardSnapshot after = board.snapshot();
    EXPECT_TRUE(after.errors.empty()) << after.errors.front();
    EXPECT_EQ(sim::top_banks_problem(board.flash(), c.image), "");
    EXPECT_EQ(after.sectorErases, c.sectorErases);
    EXPECT_EQ(after.chipErases, c.chipErases);
    EXPECT_EQ(events_.count(c.said), 1u);
    if (c.chipErases == 0) {
      const std::uint32_t start = image_start(c.image.size());
      EXPECT_TRUE(std::equal(before.begin(), before.begin() + start, board.flash().begin())) << "the banks below";
      // A sector that holds the image gets no frame, and a frame of only 0xFF is never sent.
      EXPECT_LE(after.frames, static_cast<std::uint64_t>(c.sectorErases) * cart::kFramesPerBank);
    }
    EXPECT_EQ(events_.blocks + events_.passedOver, c.image.size() == 0 ? 0 : (c.image.size() + kBank - 1) / kBank * 1024)
        << "the comparison's bar reaches its end";
  }
}

// A table whose sectors are smaller than the chip's: the erase of one takes its neighbours with it.
// Those that held the image, and read erased after it, are written again; the flash below the
// image is written back as it was. No chip erase, and everything below the image keeps its bytes.
TEST_F(UpdateTest, WhatAnEraseTakesWithItIsWrittenAgain) {
  struct TakenCase {
    const char* name;
    sim::SectorLayout layout;
    std::vector<std::uint8_t> build;
    std::size_t changedAt;
    const char* said;
  };
  const TakenCase cases[] = {
      // The table lists 8 KiB boot sectors at the bottom, where the chip has a 64 KiB one.
      {"kept boot sectors in one 64 KiB sector", sim::SectorLayout::TopBootUnmarked, game(8 << 20, 1), 0x100,
       "took kept 7 57344"},
      {"a kept bank in a 128 KiB block", sim::SectorLayout::ChipWiderThanTable, game(1 << 20, 1), 2 * kBank + 5,
       "took kept 1 65536"},
      {"the bank below the image", sim::SectorLayout::ChipWiderThanTable, game(3 * kBank, 1), 5,
       "took below 65536"},
  };
  for (const TakenCase& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    events_ = {};
    sim::Board& board = board_holding(c.build, c.layout);
    const std::vector<std::uint8_t> before = board.flash();
    const std::vector<std::uint8_t> image = changed(c.build, {c.changedAt});
    ASSERT_TRUE(is_done(update(image)));
    EXPECT_EQ(events_.count(c.said), 1u);
    EXPECT_EQ(board.snapshot().chipErases, 0);
    EXPECT_EQ(board.snapshot().sectorErases, 1);
    EXPECT_EQ(sim::top_banks_problem(board.flash(), image), "");
    const std::uint32_t start = image_start(image.size());
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + start, board.flash().begin())) << "the banks below";
    EXPECT_TRUE(board.snapshot().errors.empty()) << board.snapshot().errors.front();
  }
}

// A kept sector that reads neither as the image nor erased after the others' erase (a worn chip
// disturbed it): no sector can be trusted to hold the image, and the whole chip is erased and
// written instead.
TEST_F(UpdateTest, AKeptSectorThatChangedToNeitherErasesTheWholeChip) {
  const std::vector<std::uint8_t> build = game(1 << 20, 1);
  sim::BoardConfig config;
  config.startPowered = true;
  config.cartridge.startImage = build;
  config.cartridge.sectorEraseDisturbsNext = true;
  sim::Board& board = connect(config);
  // Image bank 2 (flash bank 114): the next sector, 115, is in the same 128 KiB, so read again.
  const std::vector<std::uint8_t> image = changed(build, {2 * kBank + 10});
  ASSERT_TRUE(is_done(update(image)));
  EXPECT_EQ(events_.count("whole chip kept sectors changed"), 1u);
  EXPECT_EQ(board.snapshot().chipErases, 1);
  EXPECT_EQ(sim::top_banks_problem(board.flash(), image), "");
}

// An empty image has no sector under it: nothing is read, erased or written.
TEST_F(UpdateTest, AnEmptyImageHasNothingToCompare) {
  sim::Board& board = board_holding(game(1 << 20, 1), sim::SectorLayout::Uniform);
  ASSERT_TRUE(is_done(update({})));
  EXPECT_EQ(events_.count("nothing to erase"), 1u);
  EXPECT_EQ(events_.count("comparing"), 0u);
  EXPECT_TRUE(scope_.imageHeld);
  EXPECT_EQ(board.snapshot().sectorErases + board.snapshot().chipErases, 0);
  EXPECT_EQ(board.snapshot().frames, 0u);
}

// A sector costs its reads up to its first difference, and one block read after it.
TEST_F(UpdateTest, ASectorThatDiffersAtItsStartCostsTwoReads) {
  const std::vector<std::uint8_t> image = game(1 << 20, 1);
  sim::Board& board = board_holding(game(1 << 20, 6), sim::SectorLayout::Uniform);
  ASSERT_TRUE(is_done(update(image)));
  // The identification's, the table's, the erase polls and the erased check, and 2 a sector.
  EXPECT_LE(test::count_units(board, protocol::kBlockRead), 16u * 2u + 2u + 4u + 16u * 4u + 16u * 32u);
  EXPECT_EQ(events_.passedOver, 16u * 1024u - events_.blocks);
}

// Behind a latency timer, the time told for the rest of a comparison counts the blocks it will
// read, not those it passes over: a build that differs early in every sector reads a few blocks a
// sector, seconds at 16 ms an answer, where the whole range would take half an hour.
TEST_F(UpdateTest, TheRestOfAComparisonCountsOnlyTheBlocksItWillRead) {
  const std::vector<std::uint8_t> build = game(8 << 20, 1);
  std::vector<std::uint8_t> image = build;
  for (std::size_t sector = 0; sector < 128; ++sector) image[sector * kBank + 20 * 64] ^= 0x5A;
  sim::BoardConfig config;
  config.startPowered = true;
  config.cartridge.startImage = build;
  config.line.latencyTimerUs = 16000;
  connect(config);
  const std::uint64_t start = fake::now_us();
  ASSERT_TRUE(is_done(update(image)));
  ASSERT_GE(events_.count("held answers"), 1u);
  EXPECT_GT(events_.heldRestUs, 5000000u) << "the comparison's";
  EXPECT_LT(events_.heldRestUs, 60000000u) << "seconds, not minutes";
  EXPECT_LT(events_.heldRestUs, fake::now_us() - start);
}

// A link fault may cost an erase that was not needed, never a sector left that differs: every
// sector that differs is marked to be written, or the run fails.
TEST_F(UpdateTest, ReadFaultsNeverLeaveASectorThatDiffers) {
  const std::vector<std::uint8_t> build = game(1 << 20, 1);
  const std::vector<std::uint8_t> image = changed(build, {3 * kBank + 9000, 9 * kBank + 64, 15 * kBank + 65535});
  struct FaultCase {
    const char* name;
    sim::BoardFaults faults;
  };
  std::vector<FaultCase> cases(7);
  cases[0] = {"lost address commands", {}};
  cases[0].faults.ignoreEveryNthAddress = 37;
  cases[1] = {"noise before a block, its tail late", {}};
  cases[1].faults.noiseBeforeBlockRead = 3 * 1024 + 5;
  cases[1].faults.lateTailUs = 3000;
  cases[2] = {"a bank select lost after a bank's end", {}};
  cases[2].faults.deafAfterBankEndUs = 5000;
  cases[3] = {"split answers", {}};
  cases[3].faults.splitAnswerGapUs = 800;
  cases[4] = {"a surplus byte", {}};
  cases[4].faults.surplusByteAtBlockRead = 9 * 1024 + 3;
  cases[5] = {"a stalled answer", {}};
  cases[5].faults.stallAtBlockRead = 4000;
  cases[6] = {"the block before's tail at an answer's start", {}};
  cases[6].faults.tailBeforeBlockRead = 5 * 1024 + 77;
  std::size_t completed = 0;
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    events_ = {};
    sim::Board& board = board_holding(build, sim::SectorLayout::Uniform, c.faults);
    CartridgeResult result = update(image);
    if (!is_done(result)) continue;
    ++completed;
    EXPECT_EQ(board.snapshot().sectorErases, 3) << "a difference a fast read shows is confirmed";
    if (c.faults.tailBeforeBlockRead != 0) {
      EXPECT_EQ(events_.count("paced"), 0u) << "the wrong bytes were never compared";
    }
    for (std::uint32_t bank : {3u, 9u, 15u}) {
      EXPECT_TRUE(marked_for_writing(plan_, image_start(image.size()) + bank * kBank)) << "image bank " << bank;
    }
  }
  // These are faults the pass reader sees through: none of them needs to fail the run.
  EXPECT_EQ(completed, cases.size());
}

// A block that no read brings whole ends the comparison there: that sector and every one after it
// are erased and written, and the cartridge ends holding the image.
TEST_F(UpdateTest, AnUnreadableBlockWritesEverySectorFromItsOn) {
  const std::vector<std::uint8_t> build = game(1 << 20, 1);
  sim::BoardFaults faults;
  faults.shortBlockReadAt = 10 * 1024 + 100;  // in image bank 9, counting the identification's reads
  faults.shortBlockReads = 12;
  sim::Board& board = board_holding(build, sim::SectorLayout::Uniform, faults);
  ASSERT_TRUE(is_done(update(build)));
  EXPECT_EQ(events_.count("unreadable"), 1u);
  EXPECT_EQ(events_.count("held"), 0u);
  EXPECT_EQ(sim::top_banks_problem(board.flash(), build), "");
  const int erased = board.snapshot().sectorErases;
  EXPECT_GE(erased, 6);
  EXPECT_LE(erased, 8);
  EXPECT_EQ(events_.count("differing " + std::to_string(erased) + " " + std::to_string(erased * 65536)), 1u);
}

// The writing of the plain run and of --quick: --quick sends no frame of only 0xFF, and the
// address again after each gap, so the frames land where they belong.
TEST_F(UpdateTest, AQuickWriteSendsNoFrameOfOnly0xFF) {
  std::vector<std::uint8_t> image = game(256 * 1024, 7);
  std::fill(image.begin() + 64 * 1024, image.end(), 0xFF);
  std::fill(image.begin() + 1000 * 64, image.begin() + 1010 * 64, 0xFF);  // a gap inside the code
  for (bool quick : {false, true}) {
    SCOPED_TRACE(quick ? "quick" : "plain");
    fake::reset();
    events_ = {};
    sim::Board& board = connect_powered(std::vector<std::uint8_t>(cart::kFlashSize, 0xFF));
    std::FILE* file = std::tmpfile();
    std::fwrite(image.data(), 1, image.size(), file);
    std::rewind(file);
    WritePlan plan;
    plan.skipErasedFrames = quick;
    ASSERT_TRUE(is_done(ws_program_rom(link_, file, static_cast<std::uint32_t>(image.size()), &events_, plan)));
    std::fclose(file);
    const std::uint64_t frames = quick ? 1024 - 10 : 4 * 1024;
    EXPECT_EQ(board.snapshot().frames, frames);
    EXPECT_EQ(events_.frames, frames) << "the bar counts the frames sent";
    EXPECT_EQ(events_.count("writing " + std::to_string(frames) + (quick ? " of 262144" : "")), 1u);
    EXPECT_EQ(events_.writingEnded, 262144u);
    EXPECT_EQ(sim::top_banks_problem(board.flash(), image), "");
    // One address command a bank; after the gap one more.
    EXPECT_EQ(test::count_units(board, protocol::kAddress), quick ? 2u : 4u);
  }
}

// After a quick write, the first frame after each address command is read back: a board that
// missed one laid the frames after it elsewhere, and the check says where. A sound board costs one
// block read a gap; with every frame marked, each frame written is read.
TEST_F(UpdateTest, WhatTheAddressCommandsPlacedIsReadBack) {
  std::vector<std::uint8_t> image = game(256 * 1024, 7);
  for (std::size_t gap = 0; gap < 40; ++gap) {
    std::fill(image.begin() + static_cast<std::ptrdiff_t>(gap * 6000 + 1000),
              image.begin() + static_cast<std::ptrdiff_t>(gap * 6000 + 1000 + 200), 0xFF);
  }
  struct Case {
    const char* name;
    std::uint64_t ignoreEvery;
    bool everyFrame;
    bool placedRight;
  };
  for (const Case& c : {Case{"a sound board", 0, false, true}, Case{"every frame", 0, true, true},
                        Case{"a board that misses an address command", 7, false, false}}) {
    SCOPED_TRACE(c.name);
    fake::reset();
    events_ = {};
    sim::BoardConfig config;
    config.startPowered = true;
    config.faults.ignoreEveryNthAddress = c.ignoreEvery;
    sim::Board& board = connect(config);
    board.set_flash(std::vector<std::uint8_t>(cart::kFlashSize, 0xFF));
    std::FILE* file = std::tmpfile();
    std::fwrite(image.data(), 1, image.size(), file);
    WritePlan plan;
    plan.skipErasedFrames = true;
    PlacedFrames placed;
    placed.everyFrame = c.everyFrame;
    ASSERT_TRUE(is_done(ws_program_rom(link_, file, static_cast<std::uint32_t>(image.size()), &events_, plan, &placed)));
    const std::size_t readsBefore = test::count_units(board, protocol::kBlockRead);
    const CartridgeResult checked =
        ws_check_placed_frames(link_, file, static_cast<std::uint32_t>(image.size()), placed, &events_);
    std::fclose(file);
    const std::size_t reads = test::count_units(board, protocol::kBlockRead) - readsBefore;
    EXPECT_EQ(is_done(checked), c.placedRight);
    EXPECT_EQ(events_.count("misplaced"), c.placedRight ? 0u : 1u);
    if (!c.placedRight) {
      EXPECT_EQ(checked.end, CartridgeEnd::FrameMisplaced);
      EXPECT_NE(sim::top_banks_problem(board.flash(), image), "") << "the fault is real";
      continue;
    }
    EXPECT_EQ(placed.count, c.everyFrame ? board.snapshot().frames : 4u + 40u) << "each bank's first frame and each gap's";
    EXPECT_GE(reads, placed.count);
    EXPECT_LE(reads, placed.count + 2) << "one read a marked frame";
  }
}

// After an erase that read the image's range back the chip is idle: the writing starts at once.
// After the chip erase's poll it waits its settling pause first, as it always has.
TEST_F(UpdateTest, TheSettlingPauseComesOnlyAfterAnEraseNotReadBack) {
  for (bool readBack : {false, true}) {
    SCOPED_TRACE(readBack ? "read back" : "chip erase");
    fake::reset();
    connect_powered(std::vector<std::uint8_t>(cart::kFlashSize, 0xFF));
    std::FILE* file = std::tmpfile();
    const std::vector<std::uint8_t> image = game(1000, 3);
    std::fwrite(image.data(), 1, image.size(), file);
    std::rewind(file);
    WritePlan plan;
    plan.readBack = readBack;
    const std::uint64_t start = fake::now_us();
    ASSERT_TRUE(is_done(ws_program_rom(link_, file, 1000, &events_, plan)));
    std::fclose(file);
    EXPECT_EQ(test::trace().find(" S255 ") != std::string::npos, !readBack) << test::trace().substr(0, 200);
    EXPECT_EQ(fake::now_us() - start >= 250000u, !readBack);
  }
}

}  // namespace
