// The closing wait at a person's console: standard input is a pseudo-terminal that is also the
// tool's controlling terminal, so Enter, letters and Ctrl-C arrive as they do from a keyboard.
#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "board_log.h"
#include "rig.h"

namespace {

using e2e::Rig;
using e2e::RunOptions;
using e2e::RunResult;

class Console {
 public:
  Console() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
      slave_ = ::open(ptsname(master_), O_RDWR | O_NOCTTY);
    }
  }
  ~Console() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  bool ok() const { return master_ >= 0 && slave_ >= 0; }
  int slave() const { return slave_; }
  void type(const std::string& keys) const {
    if (::write(master_, keys.data(), keys.size()) < 0) ADD_FAILURE() << "typing failed";
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

// The run ends at its closing wait (the ROM is missing); keys are typed once it waits there, the
// first batch at once and the second after a pause.
struct Keys {
  const char* name;
  const char* first;
  const char* second;  // after 400 ms; "" for none
  int exitCode;
  bool endsBeforeSecond;  // the first batch alone ends the wait
};

[[maybe_unused]] void PrintTo(const Keys& c, std::ostream* out) { *out << c.name; }

class ConsoleTest : public testing::TestWithParam<Keys> {};

TEST_P(ConsoleTest, TheClosingWaitTakesWhatIsTyped) {
  const Keys& keys = GetParam();
  Console console;
  ASSERT_TRUE(console.ok());
  Rig rig;
  rig.add_board(3);
  RunOptions options{{"missing.ws"}};
  options.inputFd = console.slave();
  options.inputIsConsole = true;
  options.deadlineSeconds = 30;
  bool typedFirst = false, typedSecond = false;
  std::chrono::steady_clock::time_point firstAt;
  options.whileRunning = [&](const std::string& out) {
    if (!typedFirst && out.find("File not found\n") != std::string::npos) {
      console.type(keys.first);
      typedFirst = true;
      firstAt = std::chrono::steady_clock::now();
    }
    if (typedFirst && !typedSecond && *keys.second != '\0' &&
        std::chrono::steady_clock::now() - firstAt > std::chrono::milliseconds(400)) {
      console.type(keys.second);
      typedSecond = true;
    }
  };
  RunResult result = rig.run(options);
  EXPECT_FALSE(result.timedOut) << "the wait never ended";
  EXPECT_EQ(result.exitCode, keys.exitCode);
  if (*keys.second != '\0') EXPECT_EQ(typedSecond, !keys.endsBeforeSecond);
  // The output goes to a pipe: the wait says what it waits for on standard error.
  EXPECT_EQ(result.err.substr(result.err.find('\n') + 1), "Press Enter to close.\n") << "after Config file not found";
  EXPECT_EQ(result.out.find("Press Enter"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ConsoleTest,
    testing::Values(Keys{"OneEnterCloses", "\n", "\n", 1, true},
                    Keys{"ALetterAndEnter", "x\n", "", 1, true}),
    [](const testing::TestParamInfo<Keys>& info) { return std::string(info.param.name); });

// The terminal's own interrupt character at the closing wait: the cartridge is powered down, and
// the run keeps its ending's status (the ROM was not found: 1).
TEST(ConsoleInterruptTest, CtrlCFromTheTerminalPowersTheCartridgeDown) {
  Console console;
  ASSERT_TRUE(console.ok());
  Rig rig;
  sim::Board& board = rig.add_board(3);
  RunOptions options{{"missing.ws"}};
  options.inputFd = console.slave();
  options.inputIsConsole = true;
  options.deadlineSeconds = 30;
  bool typed = false;
  options.whileRunning = [&](const std::string& out) {
    if (!typed && out.find("File not found\n") != std::string::npos) {
      console.type("\x03");
      typed = true;
    }
  };
  RunResult result = rig.run(options);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(test::units(board).back(), test::Unit{'.'});
}

// --repeat at a terminal: an Enter pressed while a cartridge is being written is no answer to the
// prompt that follows, which waits for a key pressed after it.
TEST(RepeatConsoleTest, AnEnterTypedDuringTheWritingIsNoAnswerToThePrompt) {
  Console console;
  ASSERT_TRUE(console.ok());
  Rig rig;
  sim::BoardConfig config;
  config.swappedIn = {sim::CartridgeConfig{}, sim::CartridgeConfig{}};
  rig.add_board(3, config);
  RunOptions options{{"--repeat"}};
  options.inputFd = console.slave();
  options.inputIsConsole = true;
  options.deadlineSeconds = 60;
  bool typedEarly = false, typedQ = false;
  std::chrono::steady_clock::time_point promptAt;
  options.whileRunning = [&](const std::string& out) {
    if (!typedEarly && out.find("[#") != std::string::npos) {
      console.type("\n");
      typedEarly = true;
    }
    if (promptAt == std::chrono::steady_clock::time_point{} && out.find("Cartridge 1 done in ") != std::string::npos) {
      promptAt = std::chrono::steady_clock::now();
    }
    if (!typedQ && promptAt != std::chrono::steady_clock::time_point{} &&
        std::chrono::steady_clock::now() - promptAt > std::chrono::milliseconds(700)) {
      console.type("q\n");
      typedQ = true;
    }
  };
  RunResult result = rig.flash(sim::sample_rom(1 << 17), options);
  EXPECT_TRUE(typedEarly);
  EXPECT_TRUE(typedQ);
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(result.out.find("\nCartridge 2\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\n1 cartridge written, 0 failed.\n"), std::string::npos) << result.out;
}

// A person at a terminal sees the writing's time and rate after its marks, and what the closing
// wait waits for; a pipe sees the text as it always was (every other case).
TEST(TerminalTest, TheWriteBarShowsItsTimeAndTheWaitSaysWhatItWaitsFor) {
  Console console;
  ASSERT_TRUE(console.ok());
  Rig rig;
  sim::Board& board = rig.add_board(3);
  RunOptions options;
  options.inputFd = console.slave();
  options.inputIsConsole = true;
  options.outputIsTerminal = true;
  options.deadlineSeconds = 120;
  bool typed = false;
  options.whileRunning = [&](const std::string& out) {
    if (!typed && out.find("Press Enter to close.") != std::string::npos) {
      console.type("x\n");
      typed = true;
    }
  };
  RunResult result = rig.flash(sim::sample_rom(4 << 20), options);
  EXPECT_EQ(result.exitCode, 0) << result.out;
  std::size_t writing = result.out.find("Writing to ROM");
  ASSERT_NE(writing, std::string::npos) << result.out;
  EXPECT_NE(result.out.find(" elapsed, ", writing), std::string::npos) << "the writing takes some seconds";
  EXPECT_NE(result.out.find(" KiB/s", writing), std::string::npos);
  EXPECT_NE(result.out.find("Completed.\nPress Enter to close.\n"), std::string::npos) << result.out;
  EXPECT_TRUE(board.snapshot().doneLed);
}

}  // namespace
