// Faults of the board, the cable, the file and the keyboard: the tool must end in one of its
// endings, within its limits, idle while it waits, and print "Completed." only over a whole image.
#include <gtest/gtest.h>

#include <ostream>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "board/protocol.h"
#include "board_log.h"
#include "cartridge/geometry.h"
#include "expected_text.h"
#include "flash_check.h"
#include "rig.h"

namespace {

using e2e::count_of;
using e2e::Rig;
using e2e::RunOptions;
using e2e::RunResult;

bool ends_with(const std::string& text, const std::string& ending) {
  return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// A tool that waits must sleep: a spinning one would show a CPU time close to its wall time.
void expect_idle_while_waiting(const RunResult& result) {
  EXPECT_LT(result.cpuS, 0.25 * result.wallS) << "cpu " << result.cpuS << " s over " << result.wallS << " s";
}

// A board that stops acknowledging, one way or another, in the middle of the writing.
struct WriteFault {
  const char* name;
  std::function<void(sim::BoardConfig&)> set;
  std::uint64_t framesSent;   // the frame that got no answer is the last one sent
  bool errorLedSeen;          // whether the board could still take the error LED
  const char* endingAfter;    // what the output shows right before the time-out message
};

[[maybe_unused]] void PrintTo(const WriteFault& c, std::ostream* out) { *out << c.name; }

class WriteFaultTest : public testing::TestWithParam<WriteFault> {};

TEST_P(WriteFaultTest, EndsWithTheWriteTimeOutTheErrorLedAndNoCompletion) {
  const WriteFault& fault = GetParam();
  Rig rig;
  sim::BoardConfig config;
  fault.set(config);
  sim::Board& board = rig.add_board(3, config);
  RunResult result = rig.flash(sim::sample_rom(65536));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(ends_with(result.out, std::string(fault.endingAfter) + test::kWriteTimedOut)) << result.out;
  EXPECT_EQ(count_of(result.out, "Completed."), 0u);
  sim::BoardSnapshot after = board.snapshot();
  EXPECT_EQ(after.frames, fault.framesSent) << "no frame after the one that got no answer";
  EXPECT_EQ(after.errorLed, fault.errorLedSeen);
  EXPECT_FALSE(after.doneLed);
  if (fault.errorLedSeen) EXPECT_EQ(test::units(board).back(), test::Unit{'?'}) << "the error LED comes last";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WriteFaultTest,
    testing::Values(
        WriteFault{"AcksStop", [](sim::BoardConfig& c) { c.faults.acksStopAtFrame = 700; }, 700, true, "#"},
        WriteFault{"SilentAfterErase", [](sim::BoardConfig& c) { c.faults.silentAfterErase = true; }, 1, true, "["},
        // The error LED goes out at the fast rate, which the reset board hears as noise.
        WriteFault{"ResetToTheBaseRate", [](sim::BoardConfig& c) { c.faults.fallBackToStartRateAtFrame = 500; }, 500,
                   false, "#"}),
    [](const testing::TestParamInfo<WriteFault>& info) { return std::string(info.param.name); });

// The board's port going away is seen at once: the wait that is running ends with its own
// time-out message, after a line that says what happened, and nothing more goes to the port.
TEST(FaultTest, UnpluggedWhileWritingEndsAtOnceWithTheWriteTimeOut) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  RunOptions options;
  bool unplugged = false;
  options.whileRunning = [&](const std::string&) {
    if (!unplugged && board.snapshot().frames >= 300) {
      rig.unplug(3);
      unplugged = true;
    }
  };
  RunResult result = rig.flash(sim::sample_rom(256 * 1024), options);
  EXPECT_TRUE(unplugged);
  EXPECT_EQ(result.exitCode, 1);
  std::string wentAway = "\nThe board's port " + rig.port_path(3) + " went away: unplugged or reset?\n";
  EXPECT_TRUE(ends_with(result.out, wentAway + test::kWriteTimedOut)) << result.out;
  EXPECT_EQ(count_of(result.out, "Completed."), 0u);
  expect_idle_while_waiting(result);
}

TEST(FaultTest, UnpluggedDuringTheEraseWaitEndsAtOnceWithTheEraseTimeOut) {
  Rig rig;
  sim::BoardConfig config;
  config.cartridge.eraseBusyReads = {100000};
  sim::Board& board = rig.add_board(3, config);
  RunOptions options;
  options.deadlineSeconds = 60;  // the erase wait's own limit is 290 s
  bool unplugged = false;
  options.whileRunning = [&](const std::string& out) {
    if (!unplugged && count_of(out, "0x0 ") >= 2) {
      rig.unplug(3);
      unplugged = true;
    }
  };
  RunResult result = rig.flash(sim::sample_rom(1000), options);
  EXPECT_TRUE(unplugged);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 1);
  std::string wentAway = "\nThe board's port " + rig.port_path(3) + " went away: unplugged or reset?\n";
  EXPECT_TRUE(ends_with(result.out, wentAway + test::kEraseTimedOut)) << result.out.substr(result.out.size() - 300);
  EXPECT_EQ(count_of(result.out, "Writing to ROM"), 0u) << "no frame before the chip read erased";
  EXPECT_EQ(board.snapshot().frames, 0u);
  EXPECT_FALSE(board.snapshot().errorLed) << "nothing goes to a port that is gone";
}

// Ctrl-C at the closing wait after a failure keeps the failure: its status 1 and its words, with
// nothing about an interrupted pass, whatever mode failed.
TEST(FaultTest, CtrlCAtTheClosingWaitAfterAFailureKeepsItsStatus) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<void(sim::BoardConfig&)> set;
    const char* failure;
  };
  const Case cases[] = {
      {"a failed write", {}, [](sim::BoardConfig& c) { c.faults.acksStopAtFrame = 300; }, "Writing has timed out."},
      {"a failed verify",
       {"--verify"},
       [](sim::BoardConfig& c) {
         c.cartridge.stuckFrom = 127 * cart::kBankSize + 0x100;
         c.cartridge.stuckLength = 16;
         c.cartridge.stuckMask = 0x04;
       },
       "Verify failed at bank 127"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    sim::BoardConfig config;
    c.set(config);
    sim::Board& board = rig.add_board(3, config);
    RunOptions options{c.args};
    options.closeInput = false;
    options.interruptWhen = c.failure;
    options.interruptAfterMs = 300;
    options.deadlineSeconds = 60;
    RunResult result = rig.flash(sim::sample_rom(cart::kBankSize), options);
    EXPECT_EQ(result.exitCode, 1) << result.out.substr(result.out.size() > 300 ? result.out.size() - 300 : 0);
    EXPECT_NE(result.out.find(c.failure), std::string::npos);
    EXPECT_EQ(result.out.find("Interrupted"), std::string::npos) << result.out.substr(result.out.size() - 300);
    EXPECT_EQ(test::units(board).back(), test::Unit{'.'}) << "the interrupt powered the cartridge down";
  }
}

// A board unplugged while a wrong flash ID is retried: the retries end, with the line that names
// the port, exit status 1 and nothing more sent. In --repeat the tally so far follows.
TEST(FaultTest, UnpluggedWhileTheFlashIdIsRetriedEndsTheRun) {
  for (bool repeat : {false, true}) {
    SCOPED_TRACE(repeat ? "--repeat" : "the plain run");
    Rig rig;
    sim::BoardConfig config;
    config.cartridge.idsPerAttempt = {{0x20, 0x22}};
    sim::Board& board = rig.add_board(3, config);
    RunOptions options;
    if (repeat) options.args = {"--repeat"};
    options.deadlineSeconds = 60;
    bool unplugged = false;
    options.whileRunning = [&](const std::string& out) {
      if (!unplugged && count_of(out, "Retrying...") >= 2) {
        rig.unplug(3);
        unplugged = true;
      }
    };
    RunResult result = rig.flash(sim::sample_rom(1000), options);
    EXPECT_TRUE(unplugged);
    EXPECT_FALSE(result.timedOut) << result.out.substr(result.out.size() > 300 ? result.out.size() - 300 : 0);
    EXPECT_EQ(result.exitCode, 1);
    std::string wentAway = "\nThe board's port " + rig.port_path(3) + " went away: unplugged or reset?\n";
    EXPECT_TRUE(ends_with(result.out, repeat ? wentAway + "\n0 cartridges written, 1 failed.\n" : wentAway))
        << result.out.substr(result.out.size() > 300 ? result.out.size() - 300 : 0);
    EXPECT_EQ(board.snapshot().frames, 0u);
  }
}

// In --repeat the board unplugged at the prompt, then Enter: the next cartridge's identification
// sees it gone, and the run ends with the line that names the port and the tally.
TEST(FaultTest, UnpluggedAtTheRepeatPromptEndsTheRunWithTheTally) {
  Rig rig;
  sim::BoardConfig config;
  config.swappedIn = {sim::CartridgeConfig{}};
  rig.add_board(3, config);
  e2e::TypedInput input;
  RunOptions options{{"--repeat"}};
  options.inputFd = input.fd();
  options.deadlineSeconds = 60;
  bool unplugged = false;
  options.whileRunning = [&](const std::string& out) {
    if (!unplugged && out.find("Cartridge 1 done in ") != std::string::npos) {
      rig.unplug(3);
      unplugged = true;
      input.type("\n");
    }
  };
  RunResult result = rig.flash(sim::sample_rom(1000), options);
  EXPECT_TRUE(unplugged);
  EXPECT_FALSE(result.timedOut) << result.out.substr(result.out.size() > 300 ? result.out.size() - 300 : 0);
  EXPECT_EQ(result.exitCode, 1);
  std::string wentAway = "\nThe board's port " + rig.port_path(3) + " went away: unplugged or reset?\n";
  EXPECT_TRUE(ends_with(result.out, wentAway + "\n1 cartridge written, 1 failed.\n"))
      << result.out.substr(result.out.size() > 300 ? result.out.size() - 300 : 0);
}

// A request to end while frames are being written is handled as Ctrl-C is (the frame on its way
// finishes, the cartridge is powered down), and the tool then ends as killed by that signal.
class EndRequestTest : public testing::TestWithParam<int> {};

TEST_P(EndRequestTest, PowersDownBetweenFramesAndEndsKilledByTheSignal) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  RunOptions options;
  options.interruptWhen = "[####";
  options.interruptSignal = GetParam();
  RunResult result = rig.flash(sim::sample_rom(1024 * 1024), options);
  EXPECT_EQ(result.killedBy, GetParam());
  EXPECT_EQ(result.exitCode, -1);
  EXPECT_EQ(count_of(result.out, "Completed."), 0u);
  std::vector<test::Unit> units = test::units(board);
  ASSERT_FALSE(units.empty());
  EXPECT_EQ(units.back(), test::Unit{'.'});
  sim::BoardSnapshot after = board.snapshot();
  EXPECT_GT(after.frames, 0u);
  EXPECT_LT(after.frames, 16384u);
  EXPECT_TRUE(after.pendingUnit.empty()) << "no frame was cut";
  EXPECT_TRUE(after.errors.empty()) << (after.errors.empty() ? "" : after.errors.front());
}

INSTANTIATE_TEST_SUITE_P(Signals, EndRequestTest, testing::Values(SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM ? "Sigterm" : "Sighup");
                         });

TEST(FaultTest, AStreamOfOtherBytesNeverTimesOutAndCtrlCStillEndsTheRun) {
  Rig rig;
  sim::BoardConfig config;
  config.faults.junkForeverAtFrame = 200;
  sim::Board& board = rig.add_board(3, config);
  RunOptions options;
  // Well past the acknowledge's 2 s limit, the tool is still waiting: then the interrupt.
  options.interruptWhen = "[";
  options.interruptAfterMs = 4000;
  RunResult result = rig.flash(sim::sample_rom(65536), options);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(count_of(result.out, "timed out"), 0u);
  EXPECT_EQ(board.snapshot().frames, 200u);
  EXPECT_EQ(test::units(board).back(), test::Unit{'.'});
}

// A block read of the wrong length during the erase poll: the wait goes on, and the image is
// still written whole.
struct OddRead {
  const char* name;
  std::uint32_t atPoll;
  std::uint32_t length;
  bool lengthErrorShown;
};

[[maybe_unused]] void PrintTo(const OddRead& c, std::ostream* out) { *out << c.name; }

class OddEraseReadTest : public testing::TestWithParam<OddRead> {};

TEST_P(OddEraseReadTest, StillEndsInAWholeImage) {
  const OddRead& odd = GetParam();
  Rig rig;
  sim::BoardConfig config;
  config.faults.oddReadAtErasePoll = odd.atPoll;
  config.faults.oddReadLength = odd.length;
  config.cartridge.eraseBusyReads = {3};
  sim::Board& board = rig.add_board(3, config);
  std::vector<std::uint8_t> image = sim::sample_rom(70000);
  RunResult result = rig.flash(image);
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(result.out.find("Read data length error... retrying\n\n") != std::string::npos, odd.lengthErrorShown);
  EXPECT_EQ(board.snapshot().chipErases, 1);
  EXPECT_EQ(sim::check_flash(board.flash(), image).problem, "");
  EXPECT_TRUE(board.snapshot().errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Reads, OddEraseReadTest,
                         testing::Values(OddRead{"Long", 1, 100, false}, OddRead{"Short", 2, 30, true}),
                         [](const testing::TestParamInfo<OddRead>& info) { return std::string(info.param.name); });

}  // namespace
