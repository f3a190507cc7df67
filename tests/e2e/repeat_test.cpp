// --repeat end to end: a run of cartridges on one connection, each ended on its own, then the
// tally. The cartridge swap is the virtual board's: each power-down puts the next one in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <cstdio>
#include <unistd.h>

#include "board/protocol.h"
#include "board_log.h"
#include "cartridge/geometry.h"
#include "flash_check.h"
#include "rig.h"

namespace {

using e2e::count_of;
using e2e::Rig;
using e2e::RunOptions;
using e2e::RunResult;
using e2e::SilentPort;

constexpr std::size_t kBank = cart::kBankSize;

sim::BoardConfig three_cartridges(const sim::CartridgeConfig& second = {}) {
  sim::BoardConfig config;
  config.swappedIn = {second, sim::CartridgeConfig{}};
  return config;
}

// Ctrl-C while the board is still being looked for, before the first cartridge: --repeat's own
// line, with nothing written, and 130, as for Ctrl-C at any later point of the run.
TEST(RepeatTest, CtrlCBeforeTheFirstCartridgeSaysSoWith130) {
  Rig rig;
  SilentPort first(rig, 1);
  SilentPort second(rig, 2);
  SilentPort third(rig, 3);
  rig.add_board(9);
  RunOptions options{{"--repeat"}};
  options.interruptWhen = "through the Korvane RW board.\n";
  options.interruptAfterMs = 200;
  RunResult result = rig.flash(sim::sample_rom(kBank), options);
  EXPECT_EQ(result.exitCode, 130) << result.out;
  EXPECT_NE(result.out.find("\nInterrupted: 0 cartridges written, 0 failed.\n"), std::string::npos) << result.out;
  EXPECT_EQ(count_of(result.out, "Connected on"), 0u) << "interrupted during the search: " << result.out;
}

TEST(RepeatTest, ThreeGoodCartridgesAreWrittenOneAfterAnother) {
  Rig rig;
  sim::Board& board = rig.add_board(3, three_cartridges());
  std::vector<std::uint8_t> image = sim::sample_rom(kBank);
  RunOptions options{{"--repeat"}};
  options.input = "\n\nq\n";
  RunResult result = rig.flash(image, options);
  EXPECT_EQ(result.exitCode, 0) << result.out;
  for (const char* done : {"\n\nCartridge 1 done in ", "\n\nCartridge 2 done in ", "\n\nCartridge 3 done in "}) {
    EXPECT_NE(result.out.find(done), std::string::npos) << done << "\n" << result.out;
  }
  EXPECT_NE(result.out.find(" s. Put in the next one and press Enter (q and Enter to stop).\n"), std::string::npos);
  EXPECT_NE(result.out.find("\n3 cartridges written, 0 failed.\n"), std::string::npos) << result.out;
  EXPECT_EQ(count_of(result.out, "Connected on"), 1u) << "one connection for all";
  EXPECT_EQ(count_of(result.out, "ROM File selected"), 1u) << "the file is read once";
  std::vector<std::vector<std::uint8_t>> removed = board.removed_flashes();
  ASSERT_EQ(removed.size(), 2u);
  EXPECT_EQ(sim::check_flash(removed[0], image).problem, "");
  EXPECT_EQ(sim::check_flash(removed[1], image).problem, "");
  EXPECT_EQ(sim::check_flash(board.flash(), image).problem, "");
  EXPECT_FALSE(board.snapshot().powered);
  EXPECT_TRUE(board.snapshot().errors.empty()) << board.snapshot().errors.front();
}

// A cartridge that fails its verify is reported with its number and its diagnosis; the run goes
// on with the next.
TEST(RepeatTest, ABadCartridgeBetweenTwoGoodOnesIsCountedAndTheRunGoesOn) {
  sim::CartridgeConfig worn;
  worn.stuckFrom = 127 * kBank + 0x4000;
  worn.stuckLength = 64;
  worn.stuckMask = 0x08;
  Rig rig;
  sim::Board& board = rig.add_board(3, three_cartridges(worn));
  std::vector<std::uint8_t> image = sim::sample_rom(kBank);
  RunOptions options{{"--repeat", "--verify"}};
  options.input = "\n\nq\n";
  RunResult result = rig.flash(image, options);
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_NE(result.out.find("\n\nCartridge 1 done in "), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Verify failed at bank 127, offset 0x4000"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Data bit 3 stays 1 in "), std::string::npos) << "the diagnosis still shows";
  EXPECT_NE(result.out.find("\n\nCartridge 2 failed after "), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\n\nCartridge 3 done in "), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\n2 cartridges written, 1 failed.\n"), std::string::npos) << result.out;
  EXPECT_EQ(sim::check_flash(board.flash(), image).problem, "");
}

// The LED-array board shows each cartridge's writing from its first LED: the display of one
// cartridge does not run on into the next.
TEST(RepeatTest, TheLedArrayShowsEachCartridgeFromItsFirstStep) {
  sim::BoardConfig config;
  config.identity.pcb = 90;
  Rig rig;
  sim::Board& board = rig.add_board(3, config);
  RunOptions options{{"--repeat"}};
  options.input = "\nq\n";
  RunResult result = rig.flash(sim::sample_rom(kBank), options);
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("\n2 cartridges written, 0 failed.\n"), std::string::npos) << result.out;
  std::vector<std::string> bitmaps;
  for (const test::Unit& unit : test::units_starting(board, protocol::kLedBitmap)) {
    bitmaps.emplace_back(unit.begin(), unit.end() - 1);
  }
  ASSERT_EQ(bitmaps.size(), 2u * 29u) << "29 steps for each cartridge";
  EXPECT_EQ(bitmaps[0], "L1");
  EXPECT_EQ(bitmaps[29], "L1") << "the second cartridge starts from the first LED";
  EXPECT_EQ(bitmaps[28], bitmaps[57]);
}

TEST(RepeatTest, TheEndOfInputEndsTheRunWithTheTally) {
  Rig rig;
  rig.add_board(3, three_cartridges());
  RunResult result = rig.flash(sim::sample_rom(kBank), {{"--repeat"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("\n1 cartridge written, 0 failed.\n"), std::string::npos) << result.out;
  EXPECT_EQ(count_of(result.out, "Completed."), 0u);
}

// A board that goes away ends the run at once: exit status 1 and the tally so far.
TEST(RepeatTest, ABoardUnpluggedDuringTheSecondCartridgeEndsTheRun) {
  Rig rig;
  rig.add_board(3, three_cartridges());
  RunOptions options{{"--repeat"}};
  options.input = "\n\n";
  options.closeInput = false;
  options.deadlineSeconds = 60;
  bool unplugged = false;
  options.whileRunning = [&](const std::string& out) {
    if (unplugged || count_of(out, "Writing to ROM") < 2 || out.rfind("[#") < out.rfind("Writing to ROM")) return;
    rig.unplug(3);
    unplugged = true;
  };
  RunResult result = rig.flash(sim::sample_rom(2 * kBank), options);
  EXPECT_TRUE(unplugged);
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_NE(result.out.find("\n1 cartridge written, 1 failed.\n"), std::string::npos) << result.out;
  EXPECT_EQ(count_of(result.out, "Cartridge 2 "), 0u) << "no prompt after the board went away: " << result.out;
}

// Ctrl-C powers the cartridge down, says the tally so far and ends with 130.
TEST(RepeatTest, CtrlCSaysTheTallySoFar) {
  Rig rig;
  sim::Board& board = rig.add_board(3, three_cartridges());
  RunOptions options{{"--repeat"}};
  options.input = "\n";
  options.closeInput = false;
  options.interruptWhen = "\nCartridge 2\n";
  options.interruptAfterMs = 300;
  RunResult result = rig.flash(sim::sample_rom(kBank), options);
  EXPECT_EQ(result.exitCode, 130) << result.out;
  const std::string tally = "\nInterrupted: 1 cartridge written, 0 failed; cartridge 2, in the board, was not finished.\n";
  EXPECT_TRUE(result.out.size() >= tally.size() &&
              result.out.compare(result.out.size() - tally.size(), tally.size(), tally) == 0)
      << result.out;
  EXPECT_FALSE(board.snapshot().powered);
}

// A cartridge counts as soon as its outcome is known: Ctrl-C during its power-down, with the done
// LED lit, counts it as written and says nothing of an unfinished one.
TEST(RepeatTest, CtrlCDuringThePowerDownOfAVerifiedCartridgeCountsIt) {
  Rig rig;
  sim::Board& board = rig.add_board(3, three_cartridges());
  RunOptions options{{"--repeat", "--verify"}};
  options.closeInput = false;
  options.interruptWhen = "Verified: the cartridge holds the image";
  options.interruptAfterMs = 100;  // inside the power-down's half second
  RunResult result = rig.flash(sim::sample_rom(kBank), options);
  EXPECT_EQ(result.exitCode, 130) << result.out;
  const std::string tally = "\nInterrupted: 1 cartridge written, 0 failed.\n";
  EXPECT_TRUE(result.out.size() >= tally.size() &&
              result.out.compare(result.out.size() - tally.size(), tally.size(), tally) == 0)
      << result.out.substr(result.out.size() > 300 ? result.out.size() - 300 : 0);
  EXPECT_TRUE(board.snapshot().doneLed);
}

// The file is measured once: a new build copied over it between two cartridges stops the run
// before the next one, which would otherwise be written with the old size.
TEST(RepeatTest, ARomThatChangesBetweenCartridgesStopsTheRun) {
  for (bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "a new file renamed over it" : "written over in place");
    Rig rig;
    sim::Board& board = rig.add_board(3, three_cartridges());
    e2e::TypedInput input;
    RunOptions options{{"--repeat"}};
    options.inputFd = input.fd();
    options.deadlineSeconds = 60;
    bool changed = false;
    std::vector<std::uint8_t> newBuild = sim::sample_rom(2 * kBank, 7);
    options.whileRunning = [&](const std::string& out) {
      if (changed || out.find("Cartridge 1 done in ") == std::string::npos) return;
      if (replaced) {
        rig.write_file("new.ws", newBuild);
        ASSERT_EQ(::rename(rig.dir().file("new.ws").c_str(), rig.dir().file("game.ws").c_str()), 0);
      } else {
        rig.write_file("game.ws", newBuild);
      }
      changed = true;
      input.type("\n");
    };
    RunResult result = rig.flash(sim::sample_rom(kBank), options);
    ASSERT_TRUE(changed);
    EXPECT_EQ(result.exitCode, 1) << result.out;
    EXPECT_NE(result.out.find("The ROM file has changed since the run began: stopping before cartridge 2."),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("\n1 cartridge written, 0 failed.\n"), std::string::npos) << result.out;
    EXPECT_EQ(count_of(result.out, "\nCartridge 2\n"), 0u);
    EXPECT_EQ(board.removed_flashes().size(), 1u) << "no second cartridge was begun";
  }
}

TEST(RepeatTest, ItAppliesOnlyToARunThatWrites) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  RunResult result = rig.run({{"--repeat", "--compare", "game.ws"}});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.err,
            "ws-flasher: --repeat applies to a run that writes the cartridge (the plain run or --verify). See "
            "ws-flasher --help.\n");
  EXPECT_TRUE(board.log().empty());
}

}  // namespace
