// Hazards found by trying to break the tool: closed or vanishing standard streams, a stray
// acknowledge, a ROM file that grows, the exclusive use of a port outliving the tool, and the
// user's own terminal among the ports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "board_log.h"
#include "expected_text.h"
#include "flash_check.h"
#include "rig.h"

namespace {

using e2e::count_of;
using e2e::Rig;
using e2e::RunOptions;
using e2e::RunResult;

void expect_whole_and_powered_down(const sim::Board& board, const std::vector<std::uint8_t>& image) {
  EXPECT_EQ(sim::check_flash(board.flash(), image).problem, "");
  sim::BoardSnapshot after = board.snapshot();
  EXPECT_TRUE(after.doneLed);
  EXPECT_FALSE(after.powered);
  EXPECT_TRUE(after.errors.empty()) << after.errors.front();
}

TEST(HazardTest, WithStandardOutputClosedNoConsoleTextReachesTheBoard) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  std::vector<std::uint8_t> image = sim::sample_rom(65536);
  RunOptions options;
  options.closeOutput = true;
  RunResult result = rig.flash(image, options);
  EXPECT_EQ(result.exitCode, 0);
  expect_whole_and_powered_down(board, image);
  for (const test::Unit& unit : test::units(board)) {
    EXPECT_NE(unit.front(), '\n') << "console text among the board's units";
  }
}

TEST(HazardTest, AReaderOfTheOutputThatQuitsDoesNotStopTheRun) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  std::vector<std::uint8_t> image = sim::sample_rom(3 * 65536);
  RunOptions options;
  options.outputReaderQuitsAfter = 300;  // as `| head` does, during the start-up
  RunResult result = rig.flash(image, options);
  EXPECT_EQ(result.killedBy, 0);
  EXPECT_EQ(result.exitCode, 0);
  expect_whole_and_powered_down(board, image);
}

// The second '1' comes in a write of its own, a few microseconds after the first. Without the
// discards before and after each frame it would count for the next frame, and that frame's
// successor would reach a board still programming. Timing decides which discard takes it, so the
// case runs at several frames.
class StrayAcknowledgeTest : public testing::TestWithParam<std::uint64_t> {};

TEST_P(StrayAcknowledgeTest, CostsNoFrameItsOwnWait) {
  Rig rig;
  sim::BoardConfig config;
  config.faults.doubleAckAtFrame = GetParam();
  config.line.programTimeUs = 2000;
  sim::Board& board = rig.add_board(3, config);
  std::vector<std::uint8_t> image = sim::sample_rom(40000);
  RunResult result = rig.flash(image);
  EXPECT_EQ(result.exitCode, 0);
  expect_whole_and_powered_down(board, image);
}

INSTANTIATE_TEST_SUITE_P(Frames, StrayAcknowledgeTest, testing::Values(2u, 333u, 624u));

// The second '1' a millisecond behind the first, from a board that takes 4 ms a frame: it comes
// while the next frame is being programmed, far sooner than any acknowledge before it, and is
// held until the frame's own follows.
TEST(HazardTest, ALateSecondAcknowledgeCountsForNoFrame) {
  for (std::uint64_t frame : {5u, 700u}) {
    Rig rig;
    sim::BoardConfig config;
    config.faults.doubleAckAtFrame = frame;
    config.faults.doubledAckGapUs = 1000;
    config.line.programTimeUs = 4000;
    sim::Board& board = rig.add_board(3, config);
    std::vector<std::uint8_t> image = sim::sample_rom(40000);
    RunResult result = rig.flash(image);
    EXPECT_EQ(result.exitCode, 0) << frame;
    expect_whole_and_powered_down(board, image);
  }
}

TEST(HazardTest, BytesAddedToTheFileDuringTheEraseAreNotWritten) {
  Rig rig;
  sim::BoardConfig config;
  config.cartridge.eraseBusyReads = {3};
  sim::Board& board = rig.add_board(3, config);
  std::vector<std::uint8_t> image = sim::sample_rom(1000);
  RunOptions options;
  bool grown = false;
  options.whileRunning = [&](const std::string& out) {
    if (grown || out.find("Erasing Flash") == std::string::npos) return;
    std::ofstream(rig.dir().file("game.ws"), std::ios::binary | std::ios::app) << std::string(5000, '\x11');
    grown = true;
  };
  RunResult result = rig.flash(image, options);
  EXPECT_TRUE(grown);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(sim::check_flash(board.flash(), image).problem, "") << "the rest of the bank stays 0xFF";
}

// Opens the device as the unprivileged user; errno of the open, or 0.
int open_as_nobody(const std::string& device) {
  pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    _exit(fd >= 0 ? 0 : errno);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HazardTest, AfterARunAnOrdinaryUserCanOpenTheBoardsPortAgain) {
  Rig rig;
  rig.add_board(3);
  RunResult result = rig.flash(sim::sample_rom(100));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(open_as_nobody(rig.device(3)), 0) << "the exclusive use must end with the tool";
}

TEST(HazardTest, ThePortsThatWereProbedAreLeftUsableToo) {
  Rig rig;
  rig.add_board(1);
  sim::BoardConfig silent;
  silent.identity.cartridgeMode = 0;  // not taken for a board: the saved COM2 is probed and passed over
  rig.add_board(2, silent);
  rig.write_file("config.ini", {'2', '\n', '1', '0', '0', '0', '0', '0', '0', '\n', '1', '\n'});
  RunResult result = rig.run({{"missing.ws"}});
  EXPECT_NE(result.out.find("Connected on COM port: 1"), std::string::npos) << result.out;
  EXPECT_EQ(open_as_nobody(rig.device(2)), 0);
}

// A pseudo-terminal is the tool's standard input, as a console is, and it is also linked as COM1.
TEST(HazardTest, TheToolsOwnTerminalIsNeverProbed) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string slave = ptsname(master);
  int console = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(console, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(console, &before), 0);

  Rig rig;
  ASSERT_EQ(::symlink(slave.c_str(), rig.port_path(1).c_str()), 0);
  rig.add_board(3);
  RunOptions options{{"missing.ws"}};
  options.inputFd = console;
  options.deadlineSeconds = 60;
  // The closing wait reads the terminal: a line typed there ends it.
  options.whileRunning = [&](const std::string& out) {
    static bool typed = false;
    if (!typed && out.find("File not found") != std::string::npos) {
      typed = ::write(master, "x\n", 2) == 2;
    }
  };
  RunResult result = rig.run(options);
  EXPECT_FALSE(result.timedOut);
  EXPECT_NE(result.err.find(rig.port_path(1) + ": the terminal this program runs on; it is not probed as a board.\n"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.out.find("Connected on COM port: 3"), std::string::npos);

  fcntl(master, F_SETFL, O_NONBLOCK);
  char got[64];
  ssize_t n = ::read(master, got, sizeof got);
  EXPECT_EQ(std::string(got, n > 0 ? static_cast<std::size_t>(n) : 0), "x\r\n")
      << "the terminal shows only the echo of the line typed: no byte was written to it";
  termios after{};
  ASSERT_EQ(tcgetattr(console, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
  ::close(console);
  ::close(master);
}

}  // namespace
