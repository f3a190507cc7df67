// Faults of the board, the cable, the file and the keyboard: the tool must end in one of its
// endings, within its limits, idle while it waits, and print "Completed." only over a whole image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flash_check.h"
#include "rig.h"

namespace {

using e2e::count_of;
using e2e::Rig;
using e2e::RunOptions;
using e2e::RunResult;

constexpr const char* kWriteTimeOut =
    "\n\nWriting has timed out. Please unplug Korvane RW, re-seat the cartridge and try again.\n";
constexpr const char* kEraseTimeOut =
    "\n\n Waiting for chip erase has timed out. Please unplug Korvane RW, re-seat the cartridge and try again.\n";

bool ends_with(const std::string& text, const std::string& ending) {
  return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// A tool that waits must sleep: a spinning one would show a CPU time close to its wall time.
void expect_idle_while_waiting(const RunResult& result) {
  EXPECT_LT(result.cpuS, 0.25 * result.wallS) << "cpu " << result.cpuS << " s over " << result.wallS << " s";
}

TEST(FaultTest, UnpluggedWhileWritingEndsWithTheWriteTimeOut) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  rig.write_file("game.ws", sim::sample_rom(256 * 1024));
  RunOptions options{{"game.ws"}};
  bool unplugged = false;
  options.whileRunning = [&](const std::string&) {
    if (!unplugged && board.frames() >= 300) {
      rig.unplug(3);
      unplugged = true;
    }
  };
  RunResult result = rig.run(options);
  EXPECT_TRUE(unplugged);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(ends_with(result.out, kWriteTimeOut)) << result.out;
  EXPECT_EQ(count_of(result.out, "Completed."), 0u);
  expect_idle_while_waiting(result);
}

TEST(FaultTest, UnpluggedDuringTheEraseWaitEndsWithTheEraseTimeOut) {
  Rig rig;
  sim::BoardConfig config;
  config.cartridge.eraseBusyReads = {100000};
  sim::Board& board = rig.add_board(3, config);
  rig.write_file("game.ws", sim::sample_rom(1000));
  RunOptions options{{"game.ws"}};
  bool unplugged = false;
  options.whileRunning = [&](const std::string& out) {
    if (!unplugged && count_of(out, "0x0 ") >= 2) {
      rig.unplug(3);
      unplugged = true;
    }
  };
  RunResult result = rig.run(options);
  EXPECT_TRUE(unplugged);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(ends_with(result.out, kEraseTimeOut)) << result.out.substr(result.out.size() - 300);
  EXPECT_EQ(count_of(result.out, "Writing to ROM"), 0u) << "no frame before the chip read erased";
  EXPECT_EQ(board.frames(), 0u);
  expect_idle_while_waiting(result);
}

TEST(FaultTest, ABoardThatFallsSilentAfterTheEraseEndsWithTheWriteTimeOut) {
  Rig rig;
  sim::BoardConfig config;
  config.silentAfterErase = true;
  rig.add_board(3, config);
  rig.write_file("game.ws", sim::sample_rom(1000));
  RunResult result = rig.run({{"game.ws"}});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(ends_with(result.out, std::string("[") + kWriteTimeOut)) << result.out;
}

TEST(FaultTest, ABoardThatResetsToTheBaseRateEndsWithTheWriteTimeOut) {
  Rig rig;
  sim::BoardConfig config;
  config.startRateAtFrame = 500;
  sim::Board& board = rig.add_board(3, config);
  rig.write_file("game.ws", sim::sample_rom(65536));
  RunResult result = rig.run({{"game.ws"}});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(ends_with(result.out, kWriteTimeOut)) << result.out;
  EXPECT_EQ(board.frames(), 500u);
  EXPECT_EQ(count_of(result.out, "Completed."), 0u);
}

TEST(FaultTest, AStreamOfOtherBytesNeverTimesOutAndCtrlCStillEndsTheRun) {
  Rig rig;
  sim::BoardConfig config;
  config.junkForeverAtFrame = 200;
  sim::Board& board = rig.add_board(3, config);
  rig.write_file("game.ws", sim::sample_rom(65536));
  RunOptions options{{"game.ws"}};
  // Well past the acknowledge's 2 s limit, the tool is still waiting: then the interrupt.
  options.interruptWhen = "[";
  options.interruptAfterMs = 4000;
  RunResult result = rig.run(options);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(count_of(result.out, "timed out"), 0u);
  EXPECT_EQ(board.frames(), 200u);
  EXPECT_EQ(board.log().back().bytes, std::vector<std::uint8_t>{'.'});
}

TEST(FaultTest, ALongBlockReadDuringTheErasePollStillEndsInAWholeImage) {
  Rig rig;
  sim::BoardConfig config;
  config.oddReadAtErasePoll = 1;
  config.oddReadLength = 100;
  config.cartridge.eraseBusyReads = {3};
  sim::Board& board = rig.add_board(3, config);
  std::vector<std::uint8_t> image = sim::sample_rom(70000);
  rig.write_file("game.ws", image);
  RunResult result = rig.run({{"game.ws"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(sim::check_flash(board.flash(), image).problem, "");
  EXPECT_TRUE(board.errors().empty()) << board.errors().front();
}

TEST(FaultTest, AShortBlockReadDuringTheErasePollStillEndsInAWholeImage) {
  Rig rig;
  sim::BoardConfig config;
  config.oddReadAtErasePoll = 2;
  config.oddReadLength = 30;
  config.cartridge.eraseBusyReads = {3};
  sim::Board& board = rig.add_board(3, config);
  std::vector<std::uint8_t> image = sim::sample_rom(70000);
  rig.write_file("game.ws", image);
  RunResult result = rig.run({{"game.ws"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("Read data length error... retrying\n\n"), std::string::npos);
  EXPECT_EQ(board.chip_erases(), 1);
  EXPECT_EQ(sim::check_flash(board.flash(), image).problem, "");
}

}  // namespace
