// The command line beyond the ROM path, and the word the tool says when a port is refused.
#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "flash_check.h"
#include "rig.h"

namespace {

using e2e::count_of;
using e2e::Rig;
using e2e::RunOptions;
using e2e::RunResult;

// The plain run's synopsis, on two lines: no line of the help passes 79 columns.
constexpr const char* kUsageStart =
    "Usage: ws-flasher [-p PORT] [--trace LOG] [--quick|--update] [--repeat]\n"
    "                  ROM-FILE\n";

// The board sits at COM8, the port a run without a settings file tries first, so a run that went
// past the option would leave traffic in its log.
TEST(CommandLineTest, HelpAndVersionAnswerWithoutTouchingSettingsOrPorts) {
  struct Case {
    const char* argument;
    const char* starts;
  };
  for (Case c : {Case{"--version", "ws-flasher " WS_FLASHER_VERSION "\n"}, Case{"-V", "ws-flasher " WS_FLASHER_VERSION "\n"},
                 Case{"--help", kUsageStart}, Case{"-h", kUsageStart}}) {
    Rig rig;
    sim::Board& board = rig.add_board(8);
    // The second argument names a file the rig never writes: the option has to win over a ROM path
    // beside it, or the run could not end with status 0.
    RunResult result = rig.run({{c.argument, "ignored.ws"}});
    EXPECT_EQ(result.exitCode, 0) << c.argument;
    // Only as many characters as the expected start holds are compared, so the rest of the help
    // may change without breaking this case.
    EXPECT_EQ(result.out.substr(0, std::string(c.starts).size()), c.starts);
    EXPECT_EQ(result.err, "") << "config.ini is not even looked for";
    EXPECT_TRUE(board.log().empty());
  }
}

// The leading "./" keeps the argument from beginning with a dash, so it is taken as a path
// although the file itself bears an option's name. The tool then prints the bare name, without the
// folder.
TEST(CommandLineTest, AFileCalledHelpIsStillAROMThroughItsPath) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  std::vector<std::uint8_t> image = sim::sample_rom(3000);
  rig.write_file("--help", image);
  RunResult result = rig.run({{"./--help"}});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.out.find("\nROM File selected: --help\n\n"), std::string::npos);
  EXPECT_EQ(sim::check_flash(board.flash(), image).problem, "");
}

// Near misses of the options are no ROM paths but options the tool does not know.
TEST(CommandLineTest, OnlyTheExactOptionsAreOptions) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  // All five spellings run against the same rig and board: wrong case, an extra letter, a single
  // dash, and the other case of each short option.
  for (const char* argument : {"--HELP", "--versions", "-help", "-H", "-v"}) {
    RunResult result = rig.run({{argument}});
    EXPECT_EQ(result.exitCode, 2) << argument;
    EXPECT_EQ(result.err, std::string("ws-flasher: unknown option ") + argument + ". See ws-flasher --help.\n");
    EXPECT_EQ(result.out, "");
  }
  // One look after the loop covers all five runs, since they share this board and its log.
  EXPECT_TRUE(board.log().empty());
}

TEST(RefusedPortTest, APortWithoutPermissionIsNamedWithTheFix) {
  Rig rig;
  rig.add_board(3, {}, false);
  RunOptions options{{"game.ws"}};
  // Root passes the permission check on a device file, so the refusal can be seen only when the
  // tool runs without that privilege.
  options.asNobody = true;
  RunResult result = rig.run(options);
  std::string expected = rig.port_path(3) +
                         ": permission denied. Join the group that owns it (dialout on most systems, uucp on Arch: "
                         "sudo usermod -aG dialout $USER), then log in again.\n";
  EXPECT_NE(result.err.find(expected), std::string::npos) << result.err;
  // The scan also tries ports that are not there. A count of one shows that the advice is kept for
  // the port that exists but is refused.
  EXPECT_EQ(count_of(result.err, "permission denied"), 1u) << "ports that do not exist say nothing more";
  EXPECT_EQ(count_of(result.out, "permission denied"), 0u) << "standard output holds the tool's own texts";
  EXPECT_EQ(result.exitCode, 1);
}

TEST(RefusedPortTest, APortHeldByAnotherProgramIsNamed) {
  Rig rig;
  rig.add_board(3);
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test process.
  int holder = ::open(rig.device(3).c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(holder, 0);
  // The lock belongs to this open descriptor and ends when it is closed, so the holder stays open
  // until the run is over. LOCK_NB makes the test fail at once instead of hanging if the lock is
  // already taken.
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  RunResult result = rig.run({{"game.ws"}});
  ::close(holder);
  std::string expected = rig.port_path(3) +
                         ": in use by another program (a terminal, a modem manager, or another ws-flasher).\n";
  EXPECT_NE(result.err.find(expected), std::string::npos) << result.err;
  EXPECT_EQ(count_of(result.err, "in use by another program"), 1u) << "said once, where the scan tried COM3";
  EXPECT_EQ(result.exitCode, 1);
}

}  // namespace

namespace {

TEST(InfoCommandTest, ReportsOnTheImageWithoutAPortASettingsFileOrAClosingWait) {
  e2e::Rig rig;
  sim::Board& board = rig.add_board(8);
  rig.write_file("game.ws", sim::sample_rom(1 << 20));
  e2e::RunOptions options{{"--info", "game.ws"}};
  options.closeInput = false;  // a closing wait would hold it until the deadline
  options.deadlineSeconds = 20;
  e2e::RunResult result = rig.run(options);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0);
  // rfind with position 0 matches only at the very start of the output. The numbers follow from
  // the image: 1048576 / 65536 = 16 banks, and with 127 as the last bank the first is 127 - 16 + 1
  // = 112.
  EXPECT_EQ(result.out.rfind("File: game.ws\nSize: 1048576 bytes, 16 banks of 64 KiB: banks 112 to 127", 0), 0u)
      << result.out;
  EXPECT_NE(result.out.find("ROM size: 0x03, 8 Mbit: agrees with the file's size\n"), std::string::npos);
  // The search starts at "Checksum:", so an "ok" printed earlier cannot satisfy it. If that label
  // is absent, the inner find gives npos and the outer one fails as well.
  EXPECT_NE(result.out.find(": ok\n", result.out.find("Checksum:")), std::string::npos) << "the sample's own checksum";
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(board.log().empty());
  EXPECT_FALSE(rig.exists("config.ini"));
}

// A million bytes of 'a': the digests that ROM lists and any checksum tool give for it.
TEST(InfoCommandTest, GivesTheCrcAndShaOneOfTheWholeFile) {
  e2e::Rig rig;
  // The length is no multiple of 64 KiB: 15 full banks make 983040 bytes and 16960 are left over,
  // so the digests come out right only if the tail is hashed too.
  rig.write_file("a.ws", std::vector<std::uint8_t>(1000000, 'a'));
  e2e::RunResult result = rig.run({{"--info", "a.ws"}});
  EXPECT_NE(result.out.find("\nCRC32: dc25bfbc\nSHA-1: 34aa973cd4c4daa4f61eeb2bdbad27316534016f\n"), std::string::npos)
      << result.out;
}

TEST(InfoCommandTest, AFileItCannotReadIsExitStatusOne) {
  e2e::Rig rig;
  rig.write_file("tiny.ws", {1, 2, 3});
  // Both files fail in one run, each in its own way: three bytes are fewer than the 16 of a
  // footer, and the other file does not exist. The second is still reported after the first has
  // failed.
  e2e::RunResult result = rig.run({{"--info", "tiny.ws", "missing.ws"}});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.out.find("tiny.ws \nThe file is too short to hold a footer (16 bytes).\n"), std::string::npos);
  EXPECT_NE(result.out.find("missing.ws \nFile not found\n"), std::string::npos);
}

}  // namespace
