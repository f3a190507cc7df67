// The command line as scripts use it: refusals before any port is touched, -p/--port, the named
// port's own line, Ctrl-C's exit status in the modes that check or save, --compare, and the
// checks on a --read target.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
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

struct Refused {
  std::vector<std::string> args;
  const char* says;  // on standard error
};

// Exit status 2 with one line on standard error, and nothing else: no banner, no settings file
// looked for, not a byte to any port, no file made.
TEST(RefusedCommandLineTest, IsRefusedBeforeAnyPortOrFileIsTouched) {
  const Refused cases[] = {
      {{"oldbackup.ws", "--read", "1M"}, "--read comes after the file it would apply to: options go before the ROM"},
      {{"game.ws", "--verify"}, "--verify comes after the file"},
      {{"--verify", "game.ws", "--bogus"}, "--bogus comes after the file"},
      {{"--read", "out.bin", "64K", "-x"}, "-x comes after the file"},
      {{"--read", "out.bin", "-64K"}, "-64K comes after the file"},
      {{"--bogus", "game.ws"}, "unknown option --bogus"},
      {{"--HELP"}, "unknown option --HELP"},
      {{"-v", "game.ws"}, "unknown option -v"},
      {{"-"}, "unknown option -"},
      {{"--verify", "game.ws", "other.ws"}, "one argument too many: other.ws"},
      {{"--compare", "game.ws", "other.ws"}, "one argument too many: other.ws"},
      {{"--read", "out.bin", "64K", "more"}, "one argument too many: more"},
      {{"-p"}, "-p needs a value after it"},
      {{"--port", "", "game.ws"}, "--port needs a value after it"},
      {{"--port", "COM3", "--trace"}, "--trace needs a value after it"},
      {{"--quick", "--repeat"}, "no ROM file after --repeat: name one after the options"},
      {{"-p", "COM3"}, "no ROM file after -p: name one after the options"},
      {{"-pacman.ws"}, "no ROM file after -pacman.ws"},
      {{"--info", "-pacman.ws"}, "--info needs a file after it: -pacman.ws was taken as an option (a file of that name "
                                 "is reached as ./-pacman.ws)"},
      {{"--quick", "--update", "game.ws"}, "--quick and --update erase differently"},
      {{"--force", "game.ws"}, "--force applies to --read"},
      {{"--no-wait", "--help"}, "--no-wait goes with a run, not with --help or --version"},
      {{"--trace", "game.ws"}, "no ROM file after --trace"},
      {{"--quick=yes", "game.ws"}, "--quick takes no value"},
      {{"--help=me"}, "--help takes no value"},
      {{"--re", "game.ws"}, "ambiguous option --re: --read or --repeat?"},
  };
  for (const Refused& c : cases) {
    Rig rig;
    sim::Board& board = rig.add_board(3);
    rig.write_file("game.ws", sim::sample_rom(1000));
    rig.write_file("oldbackup.ws", sim::sample_rom(1000));
    RunOptions options{c.args};
    options.closeInput = false;  // a closing wait would hold the run until the deadline
    options.deadlineSeconds = 20;
    RunResult result = rig.run(options);
    std::string line = c.args.empty() ? "" : c.args[0];
    EXPECT_EQ(result.exitCode, 2) << line;
    EXPECT_EQ(result.out, "") << line;
    EXPECT_EQ(result.err.rfind("ws-flasher: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(". See ws-flasher --help.\n"), std::string::npos) << result.err;
    EXPECT_EQ(count_of(result.err, "\n"), 1u) << result.err;
    EXPECT_TRUE(board.log().empty()) << line;
    EXPECT_FALSE(rig.exists("config.ini"));
    EXPECT_FALSE(rig.exists("out.bin"));
  }
}

// --no-wait, as a Makefile runs the tool: with standard input open and nothing typed, every
// ending comes by itself, with the words and the status it always has.
TEST(RefusedCommandLineTest, NoWaitEndsEveryRunByItself) {
  struct Case {
    const char* name;
    bool board;
    int exitCode;
    const char* says;
  };
  for (const Case& c : {Case{"completed", true, 0, "\n\nCompleted.\n"}, Case{"no board", false, 1, "not connected"}}) {
    SCOPED_TRACE(c.name);
    Rig rig;
    if (c.board) rig.add_board(3);
    RunOptions options{{"--no-wait", "--quick"}};
    options.closeInput = false;  // a closing wait would hold the run until the deadline
    options.deadlineSeconds = 60;
    RunResult result = rig.flash(sim::sample_rom(65536), options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.out;
    EXPECT_NE(result.out.find(c.says), std::string::npos) << result.out;
    EXPECT_EQ(count_of(result.out + result.err, "Press Enter"), 0u);
  }
}

// -q --no-wait at a terminal, as a Makefile runs it: the ending's words and nothing before them
// but blank lines, and the run ends by itself; a failure still says what went wrong.
TEST(QuietTest, AQuietRunSaysOnlyItsEnding) {
  struct Case {
    const char* name;
    bool board;
    std::vector<std::string> options;
    int exitCode;
    const char* says;
  };
  const Case cases[] = {
      {"completed", true, {"-q", "--no-wait"}, 0, "\n\nCompleted.\n"},
      {"verified, long form", true, {"--quiet", "--no-wait", "--verify"}, 0, "\n\nCompleted.\n"},
      {"no board", false, {"-q", "--no-wait"}, 1, "not connected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    if (c.board) rig.add_board(3);
    RunOptions options{c.options};
    options.closeInput = false;
    options.outputIsTerminal = true;
    options.deadlineSeconds = 60;
    RunResult result = rig.flash(sim::sample_rom(65536), options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.out;
    EXPECT_NE(result.out.find(c.says), std::string::npos) << result.out;
    EXPECT_LE(count_of(result.out, "\n"), 3u) << result.out;
    for (const char* chatter : {"ws-flasher", "Connected", "PCB version", "Flash ID", "[#", "takes about"}) {
      EXPECT_EQ(result.out.find(chatter), std::string::npos) << chatter << " in " << result.out;
    }
  }
}

// Names that start with '-' are files after "./" or "--"; a drop of several files flashes the
// first, as it always has.
TEST(FileNamesTest, ADashNameIsAFileThroughItsPathOrAfterTheDoubleDash) {
  // ./-v.ws is a path like ./--help, which the command line tests flash.
  const std::vector<std::string> lines[] = {{"--", "-v.ws"}, {"-v.ws"}};
  for (const std::vector<std::string>& args : lines) {
    Rig rig;
    sim::Board& board = rig.add_board(3);
    std::vector<std::uint8_t> image = sim::sample_rom(3000);
    rig.write_file("-v.ws", image);
    RunResult result = rig.run({args});
    if (args.size() == 1 && args[0] == "-v.ws") {
      EXPECT_EQ(result.exitCode, 2) << "an option the tool does not know";
      continue;
    }
    EXPECT_EQ(result.exitCode, 0) << args[0] << result.out << result.err;
    EXPECT_NE(result.out.find("\nROM File selected: -v.ws\n\n"), std::string::npos) << result.out;
    EXPECT_EQ(sim::check_flash(board.flash(), image).problem, "");
  }
}

TEST(FileNamesTest, ADropOfSeveralFilesFlashesTheFirst) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  std::vector<std::uint8_t> first = sim::sample_rom(3000, 1);
  rig.write_file("first.ws", first);
  rig.write_file("second.ws", sim::sample_rom(3000, 2));
  RunResult result = rig.run({{rig.dir().file("first.ws"), rig.dir().file("second.ws")}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(sim::check_flash(board.flash(), first).problem, "");
}

// -p names the port as KORVANE_PORT does, and beats it: no scan, no settings file.
TEST(PortOptionTest, NamesTheBoardsPortWithoutAScanOrASettingsFile) {
  for (const char* option : {"-p", "--port"}) {
    Rig rig;
    sim::Board& board = rig.add_board(3);
    std::string stable = rig.dir().file("usb-board");
    ASSERT_EQ(::symlink(rig.device(3).c_str(), stable.c_str()), 0);
    ASSERT_EQ(::unlink(rig.port_path(3).c_str()), 0) << "only the named path leads to the board";
    RunOptions options{{option, stable, "missing.ws"}};
    options.environment = {"KORVANE_PORT=" + rig.dir().file("not-this-one")};
    RunResult result = rig.run(options);
    EXPECT_NE(result.out.find("Connected on " + stable + " at 1.7M Baud\nPCB version: v1.4, Firmware version: 9\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("missing.ws"), std::string::npos) << "the run goes on to the ROM";
    EXPECT_EQ(count_of(result.out, "unable to open comport"), 0u) << "no scan";
    EXPECT_EQ(result.err, "") << "config.ini is not looked for";
    EXPECT_FALSE(rig.exists("config.ini"));
    EXPECT_FALSE(board.log().empty());
  }
}

struct NamedPortCase {
  const char* named;  // KORVANE_PORT, or with a leading '-p ' the option
  const char* line;   // the one line, after the banner
};

// A named port that does not open, or does not answer, gets one line that names it and where it
// was named; no scan ran, so nothing says it could not be auto detected.
TEST(NamedPortLineTest, NamesThePortAndWhereItWasNamed) {
  Rig rig;
  rig.add_board(3);  // in the table, not named
  sim::BoardConfig deaf;  // on a rate the tool never uses: it hears nothing it understands
  deaf.line.startRate = 9600;
  rig.add_board(5, deaf);
  const std::string silent = rig.port_path(5);
  rig.write_file("plain-file", {});
  ASSERT_EQ(mkdir((rig.dir().path() + "/folder").c_str(), 0755), 0);
  const std::string silentLine = "No board answered on the port \"" + silent + "\" (named by KORVANE_PORT).\n";
  const NamedPortCase cases[] = {
      {" COM45", "The port \" COM45\" (named by KORVANE_PORT) could not be opened: no such device.\n"},
      {"COM45:", "The port \"COM45:\" (named by KORVANE_PORT) could not be opened: no such device.\n"},
      {"45", "The port \"45\" (named by KORVANE_PORT) could not be opened: no such device.\n"},
      {"-p COM45", "The port \"COM45\" (named by --port) could not be opened: no such device.\n"},
      {silent.c_str(), silentLine.c_str()},
      {"plain-file",
       "The port \"plain-file\" (named by KORVANE_PORT) could not be opened: it is a folder or a file, not a serial "
       "port.\n"},
      {"-p folder",
       "The port \"folder\" (named by --port) could not be opened: it is a folder or a file, not a serial port.\n"},
  };
  for (const NamedPortCase& c : cases) {
    std::string named = c.named;
    RunOptions options;
    if (named.rfind("-p ", 0) == 0) {
      options.args = {"-p", named.substr(3), "game.ws"};
    } else {
      options.args = {"game.ws"};
      options.environment = {"KORVANE_PORT=" + named};
    }
    RunResult result = rig.run(options);
    EXPECT_EQ(result.exitCode, 1) << c.named;
    EXPECT_NE(result.out.find(c.line), std::string::npos) << result.out;
    EXPECT_EQ(count_of(result.out, "unable to open comport"), 0u) << result.out;
    EXPECT_EQ(count_of(result.out, "auto detected"), 0u) << result.out;
    EXPECT_FALSE(rig.exists("config.ini"));
  }
}

// With KORVANE_PORT_DIR set, COMn is $KORVANE_PORT_DIR/COMn for every n, as for the table.
TEST(NamedPortLineTest, ComNPastTheTableIsInThePortFolder) {
  Rig rig;
  rig.add_board(3);
  ASSERT_EQ(::symlink(rig.device(3).c_str(), (rig.port_path(45)).c_str()), 0);
  ::mkdir(rig.dir().file("COM45").c_str(), 0755);  // what the working directory would offer
  RunOptions options{{"missing.ws"}};
  options.environment = {"KORVANE_PORT=COM45"};
  RunResult result = rig.run(options);
  EXPECT_NE(result.out.find("Connected on " + rig.port_path(45) + " at 1.7M Baud\n"), std::string::npos)
      << result.out;
}

struct InterruptCase {
  const char* name;
  std::vector<std::string> args;
  const char* interruptWhen;
  const char* line;  // the last line printed
};

[[maybe_unused]] void PrintTo(const InterruptCase& c, std::ostream* out) { *out << c.name; }

// The plain run's quiet 0 on Ctrl-C is the flash tests' own case.
const InterruptCase kInterruptCases[] = {
    {"verify", {"--verify", "game.ws"}, "Verifying the cartridge", "\nInterrupted: the cartridge was not verified.\n"},
    {"compare", {"--compare", "game.ws"}, "[#", "\nInterrupted: the cartridge was not compared.\n"},
    {"read", {"--read", "out.bin", "1M"}, "[#", "\nInterrupted: nothing was saved.\n"},
};

class InterruptStatusTest : public testing::TestWithParam<InterruptCase> {};

// Ctrl-C powers down, then says what was not done and exits 130 in the modes that check or save.
TEST_P(InterruptStatusTest, SaysWhatWasNotDoneInTheModesThatCheckOrSave) {
  const InterruptCase& c = GetParam();
  Rig rig;
  sim::Board& board = rig.add_board(3);
  std::vector<std::uint8_t> image = sim::sample_rom(std::string(c.name) == "verify" ? 256 * 1024 : 1 << 20);
  rig.write_file("game.ws", image);
  std::vector<std::uint8_t> flash = e2e::flash_holding(image);
  board.set_flash(flash);
  RunOptions options{c.args};
  options.interruptWhen = c.interruptWhen;
  options.interruptAfterMs = 200;
  RunResult result = rig.run(options);
  EXPECT_EQ(result.exitCode, 130) << result.out;
  const std::string line = c.line;
  EXPECT_TRUE(result.out.size() >= line.size() && result.out.compare(result.out.size() - line.size(), line.size(), line) == 0)
      << result.out;
  EXPECT_EQ(count_of(result.out, "Completed."), 0u);
  EXPECT_FALSE(board.snapshot().powered);
  EXPECT_FALSE(rig.exists("out.bin"));
}

INSTANTIATE_TEST_SUITE_P(Modes, InterruptStatusTest, testing::ValuesIn(kInterruptCases),
                         [](const testing::TestParamInfo<InterruptCase>& info) { return std::string(info.param.name); });

// Once the pass has completed, Ctrl-C at the closing wait says nothing false: the dump is in
// place, and the status is the run's own 0.
TEST(InterruptStatusTest, AtTheClosingWaitAfterCompletedTheRunStaysCompleted) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--read", "out.bin", "64K"}, {"--compare", "game.ws"}}) {
    Rig rig;
    sim::Board& board = rig.add_board(3);
    std::vector<std::uint8_t> image = sim::sample_rom(65536);
    rig.write_file("game.ws", image);
    board.set_flash(e2e::flash_holding(image));
    RunOptions options{args};
    options.closeInput = false;  // the closing wait holds until the interrupt
    options.interruptWhen = "Completed.\n";
    options.interruptAfterMs = 100;
    options.deadlineSeconds = 60;
    RunResult result = rig.run(options);
    EXPECT_EQ(result.exitCode, 0) << args[0] << "\n" << result.out;
    EXPECT_EQ(count_of(result.out, "Interrupted"), 0u) << result.out;
    if (args[0] == "--read") EXPECT_EQ(rig.read_file("out.bin"), std::string(image.begin(), image.end()));
  }
}

// A dump that replaces a private file stays private.
TEST(ReadTargetTest, AReplacedFileKeepsItsMode) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  board.set_flash(sim::sample_rom(cart::kFlashSize, 5));
  rig.write_file("out.bin", {'o', 'l', 'd'});
  ASSERT_EQ(::chmod((rig.dir().path() + "/out.bin").c_str(), 0600), 0);
  RunResult result = rig.run({{"--force", "--read", "out.bin", "64K"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  struct stat status {};
  ASSERT_EQ(::stat((rig.dir().path() + "/out.bin").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(status.st_size, 65536);
}

// An option's value that starts with - is an option the user meant, and the value left out.
TEST(OptionValueTest, AValueThatLooksLikeAnOptionIsRefused) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  rig.write_file("game.ws", sim::sample_rom(65536));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--trace", "--verify", "game.ws"}, {"-p", "--trace", "x.log", "game.ws"}}) {
    RunResult result = rig.run({args});
    EXPECT_EQ(result.exitCode, 2) << args[0];
    EXPECT_EQ(result.err, "ws-flasher: " + args[0] +
                              " needs a value after it, and what follows is an option (a file whose name starts with "
                              "- is ./-name). See ws-flasher --help.\n");
    EXPECT_FALSE(rig.exists("--verify"));
  }
  EXPECT_TRUE(board.log().empty());
}

// Options come in any order before the ROM, their values in every form people type them.
TEST(OptionOrderTest, AnyOrderAndEveryFormReachTheBoard) {
  for (const char* form : {"-p PORT --quick", "--quick -p PORT", "--repeat --port=PORT", "-pPORT --verify"}) {
    Rig rig;
    sim::Board& board = rig.add_board(3);
    std::vector<std::uint8_t> image = sim::sample_rom(65536);
    std::vector<std::string> args;
    std::istringstream words(form);
    for (std::string word; words >> word;) {
      std::size_t at = word.find("PORT");
      if (at != std::string::npos) word.replace(at, 4, rig.port_path(3));
      args.push_back(word);
    }
    RunResult result = rig.flash(image, {args});
    EXPECT_EQ(result.exitCode, 0) << form << "\n" << result.err << result.out;
    const std::string f = form;
    const char* said = f.find("--verify") != std::string::npos ? "Verified: "
                       : f.find("--repeat") != std::string::npos ? " done in "
                                                                 : "Completed.";
    EXPECT_NE(result.out.find(said), std::string::npos) << form;
    EXPECT_FALSE(rig.exists("config.ini")) << "the named port alone: " << form;
    std::vector<std::uint8_t> flash = board.flash();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.end() - static_cast<std::ptrdiff_t>(image.size()))) << form;
  }
}

TEST(CompareTest, AMatchingCartridgeIsReadOnlyAndCompleted) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  std::vector<std::uint8_t> image = sim::sample_rom(96 * 1024);
  rig.write_file("game.ws", image);
  std::vector<std::uint8_t> flash = e2e::flash_holding(image);
  board.set_flash(flash);
  RunResult result = rig.run({{"--compare", "game.ws"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("\n\nComparing the cartridge with game.ws\nThis takes about "), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("\nThe cartridge holds the image, byte for byte.\n\n\nCompleted.\n"), std::string::npos)
      << result.out;
  EXPECT_EQ(test::count_units(board, protocol::kFlashCycle), 0u);
  EXPECT_EQ(test::count_units(board, protocol::kDataFrame), 0u);
  EXPECT_EQ(board.flash(), flash);
  EXPECT_TRUE(board.snapshot().doneLed);
  EXPECT_FALSE(board.snapshot().powered);
}

TEST(CompareTest, ADifferenceIsNamedWithExitStatusOne) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  std::vector<std::uint8_t> image = sim::sample_rom(2 * 65536);
  rig.write_file("game.ws", image);
  std::vector<std::uint8_t> flash = e2e::flash_holding(image);
  flash[flash.size() - 65536 + 0x0140] ^= 0x01;  // bank 127, offset 0x0140
  board.set_flash(flash);
  RunResult result = rig.run({{"--compare", "game.ws"}});
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_NE(result.out.find("\nThe cartridge differs at bank 127, offset 0x0140: 1 of"), std::string::npos)
      << result.out;
  EXPECT_EQ(count_of(result.out, "Completed."), 0u);
  EXPECT_EQ(test::count_units(board, protocol::kFlashCycle), 0u);
  EXPECT_EQ(test::count_units(board, protocol::kDataFrame), 0u);
  EXPECT_TRUE(board.snapshot().errorLed);
}

struct TargetCase {
  const char* name;
  std::string target;
  const char* says;
};

// A target that cannot take the dump is said before any board work: the board hears nothing
// but the search, and what was there stays.
TEST(ReadTargetTest, IsRefusedWithItsReasonBeforeTheCartridgeIsTouched) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  rig.write_file("kept.bin", {'k'});
  ASSERT_EQ(::chmod(rig.dir().file("kept.bin").c_str(), 0444), 0);
  rig.write_file("real.bin", {'r'});
  ASSERT_EQ(::symlink(rig.dir().file("real.bin").c_str(), rig.dir().file("link.bin").c_str()), 0);
  ASSERT_EQ(::mkfifo(rig.dir().file("fifo").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir(rig.dir().file("folder").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(rig.dir().file("locked").c_str(), 0555), 0);
  const TargetCase cases[] = {
      {"empty", "", "The name of the file to read into is empty. Nothing was read.\n"},
      {"folder", "folder", "folder \nThis is a folder: name a file in it. Nothing was read.\n"},
      {"link", "link.bin", "link.bin \nThis is a link: name the file itself. Nothing was read.\n"},
      {"fifo", "fifo", "fifo \nThis is no regular file (a device, a FIFO or a socket). Nothing was read.\n"},
      {"device", "/dev/null", "/dev/null \nThis is no regular file"},
      {"read-only", "kept.bin", "kept.bin \nThis file is read-only and stays as it is. Nothing was read.\n"},
      {"no folder", "no-such-dir/out.bin", "no-such-dir/out.bin \nThe folder for this file does not exist."},
      {"locked folder", "locked/out.bin", "locked/out.bin \nThe folder for this file cannot be written."},
      {"too long", std::string(256, 'n'), "\nThe name is too long for the file system. Nothing was read.\n"},
  };
  for (const TargetCase& c : cases) {
    RunOptions options{{"--read", c.target, "64K"}};
    options.asNobody = std::string(c.name) == "locked folder";  // root may write any folder
    if (options.asNobody) ::chmod(rig.dir().path().c_str(), 0777);
    std::size_t before = board.log().size();
    RunResult result = rig.run(options);
    EXPECT_EQ(result.exitCode, 1) << c.name << result.out;
    EXPECT_NE(result.out.find(c.says), std::string::npos) << c.name << ": " << result.out;
    EXPECT_EQ(board.log().size(), before) << c.name << ": no board work";
  }
  EXPECT_EQ(rig.read_file("kept.bin"), "k");
  EXPECT_EQ(rig.read_file("real.bin"), "r");
  struct stat status {};
  EXPECT_EQ(::lstat(rig.dir().file("link.bin").c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  EXPECT_EQ(::lstat(rig.dir().file("fifo").c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  EXPECT_TRUE(S_ISCHR(::stat("/dev/null", &status) == 0 ? status.st_mode : 0));
}

// Names up to the file system's limit take a dump: the temporary name beside them is shortened.
TEST(ReadTargetTest, ANameAtTheLengthLimitIsWritten) {
  for (std::size_t length : {244u, 250u, 255u}) {
    Rig rig;
    sim::Board& board = rig.add_board(3);
    std::vector<std::uint8_t> flash = sim::sample_rom(cart::kFlashSize, 2);
    board.set_flash(flash);
    std::string name(length - 4, 'x');
    name += ".bin";
    RunResult result = rig.run({{"--read", name, "64K"}});
    EXPECT_EQ(result.exitCode, 0) << length << result.out;
    EXPECT_EQ(rig.read_file(name).size(), 65536u) << length;
  }
}

std::vector<std::string> parts_left(const Rig& rig) {
  std::vector<std::string> found;
  DIR* dir = ::opendir(rig.dir().path().c_str());
  for (dirent* entry = dir != nullptr ? ::readdir(dir) : nullptr; entry != nullptr; entry = ::readdir(dir)) {
    if (std::string(entry->d_name).find(".part-") != std::string::npos) found.push_back(entry->d_name);
  }
  if (dir != nullptr) ::closedir(dir);
  return found;
}

// A request to end by SIGQUIT, SIGTERM or SIGHUP (the terminal closed), or a file size limit
// reached, leaves no temporary file beside the dump or the trace, the old file as it was and the
// cartridge powered down.
TEST(ReadSignalTest, QuitAndAFileSizeLimitLeaveNoTemporaryFile) {
  struct Case {
    const char* name;
    int signal;                  // sent once the bar has begun; 0: none
    unsigned long sizeLimit;     // RLIMIT_FSIZE; 0: none
    int exitCode;
    int killedBy;
    const char* says;
  };
  const Case cases[] = {
      {"SIGQUIT", SIGQUIT, 0, -1, SIGQUIT, nullptr},
      {"SIGTERM", SIGTERM, 0, -1, SIGTERM, nullptr},
      {"SIGHUP", SIGHUP, 0, -1, SIGHUP, nullptr},
      {"file size limit", 0, 100000, 1, 0, "The file could not be written. Nothing was saved under that name.\n"},
  };
  for (const Case& c : cases) {
    Rig rig;
    sim::Board& board = rig.add_board(3);
    board.set_flash(sim::sample_rom(cart::kFlashSize, 3));
    rig.write_file("out.bin", {'o', 'l', 'd'});
    // With a trace too, where its file takes what the limit lets through.
    RunOptions options{{"--trace", "line.log", "--force", "--read", "out.bin", "1M"}};
    if (c.signal != 0) {
      options.interruptWhen = "[##";
      options.interruptSignal = c.signal;
    }
    options.fileSizeLimit = c.sizeLimit;
    RunResult result = rig.run(options);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.name << result.out;
    EXPECT_EQ(result.killedBy, c.killedBy) << c.name;
    if (c.says != nullptr) EXPECT_NE(result.out.find(c.says), std::string::npos) << c.name << result.out;
    EXPECT_EQ(rig.read_file("out.bin"), "old") << c.name;
    EXPECT_EQ(parts_left(rig), std::vector<std::string>{}) << c.name;
    EXPECT_FALSE(board.snapshot().powered) << c.name;
  }
}

struct TraceLine {
  std::uint64_t timeUs;
  std::uint32_t rate;
  std::string what;
  std::vector<std::uint8_t> bytes;
};

constexpr const char* kTraceHead = "# ws-flasher line trace: TIME-US RATE sent|received|discarded HEX...\n";

// The trace's own first line, then "TIME-US RATE sent|received|discarded HEX...", every line; an
// empty result for any other line.
std::vector<TraceLine> read_trace(const std::string& text, std::string* bad) {
  std::vector<TraceLine> lines;
  if (text.rfind(kTraceHead, 0) != 0) {
    *bad = text.substr(0, text.find('\n'));
    return {};
  }
  std::istringstream in(text.substr(std::string(kTraceHead).size()));
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    TraceLine entry;
    if (!(fields >> entry.timeUs >> entry.rate >> entry.what) ||
        (entry.what != "sent" && entry.what != "received" && entry.what != "discarded")) {
      *bad = line;
      return {};
    }
    for (std::string hex; fields >> hex;) {
      if (hex.size() != 2 || hex.find_first_not_of("0123456789abcdef") != std::string::npos) {
        *bad = line;
        return {};
      }
      entry.bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex, nullptr, 16)));
    }
    lines.push_back(entry);
  }
  return lines;
}

// The trace holds every byte both ways, in order and in time: what it says was sent is what the
// board received, and what it says was received holds the blocks of the dump. The console is the
// same as without it.
TEST(TraceTest, HoldsEveryByteBothWaysAndLeavesTheConsoleAsItWas) {
  std::string plainOut;
  for (bool traced : {false, true}) {
    Rig rig;
    sim::Board& board = rig.add_board(3);
    std::vector<std::uint8_t> flash = sim::sample_rom(cart::kFlashSize, 8);
    board.set_flash(flash);
    RunOptions options{{"--read", "out.bin", "64K"}};
    if (traced) options.args.insert(options.args.begin(), {"--trace", "line.log"});
    RunResult result = rig.run(options);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    if (!traced) {
      plainOut = result.out;
      EXPECT_FALSE(rig.exists("line.log"));
      continue;
    }
    EXPECT_EQ(result.out, plainOut);
    std::string bad;
    std::vector<TraceLine> lines = read_trace(rig.read_file("line.log"), &bad);
    ASSERT_FALSE(lines.empty()) << "a line out of form: " << bad;
    std::vector<std::uint8_t> sent, received, boardGot;
    std::uint64_t last = 0;
    for (const TraceLine& line : lines) {
      EXPECT_GE(line.timeUs, last);
      last = line.timeUs;
      std::vector<std::uint8_t>& into = line.what == "sent" ? sent : received;
      into.insert(into.end(), line.bytes.begin(), line.bytes.end());
    }
    for (const sim::ReceivedUnit& unit : board.log()) boardGot.insert(boardGot.end(), unit.bytes.begin(), unit.bytes.end());
    EXPECT_EQ(sent, boardGot);
    EXPECT_EQ(lines.back().what, "sent");
    EXPECT_EQ(lines.back().bytes, std::vector<std::uint8_t>{protocol::kPowerOff}) << "flushed at the very end";
    EXPECT_GE(received.size(), 65536u);
    std::string dump = rig.read_file("out.bin");
    std::string got(received.begin(), received.end());
    EXPECT_NE(got.find(dump.substr(0, 64)), std::string::npos) << "the first block came through the trace";
    EXPECT_EQ(lines.front().rate, 1000000u) << "the search starts at the base rate";
    EXPECT_EQ(lines.back().rate, 1700000u);
  }
}

// Ctrl-C ends the run from the interrupt handler, which writes out the trace itself: the
// power-down it sent is the trace's last line.
TEST(TraceTest, AnInterruptWritesOutTheTraceUpToThePowerDown) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  board.set_flash(sim::sample_rom(cart::kFlashSize, 8));
  RunOptions options{{"--trace", "line.log", "--read", "out.bin", "1M"}};
  options.interruptWhen = "[#";
  RunResult result = rig.run(options);
  EXPECT_EQ(result.exitCode, 130);
  std::string bad;
  std::vector<TraceLine> lines = read_trace(rig.read_file("line.log"), &bad);
  ASSERT_FALSE(lines.empty()) << bad;
  EXPECT_EQ(lines.back().what, "sent");
  EXPECT_EQ(lines.back().bytes, std::vector<std::uint8_t>{protocol::kPowerOff});
}

TEST(TraceTest, ATraceFileThatCannotBeWrittenEndsTheRunFirst) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  RunResult result = rig.run({{"--trace", "no-such-dir/line.log", "game.ws"}});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.err, "ws-flasher: --trace no-such-dir/line.log: its folder does not exist. See ws-flasher --help.\n");
  EXPECT_TRUE(board.log().empty());
}

// A trace target that would cost the user a file is refused before anything is opened: the
// file keeps its bytes, no board hears a thing, and no settings file appears. A shortcut whose
// target ends in --trace turns a dropped ROM into the trace's name.
TEST(TraceTargetTest, OneOfTheRunsOwnFilesOrAnyNonFileIsRefused) {
  struct Case {
    std::vector<std::string> args;  // PORT stands for the board's port
    const char* said;               // the refusal, after "ws-flasher: "
  };
  const Case cases[] = {
      {{"--trace", "game.ws", "game.ws"}, "--trace game.ws names a file this run reads or writes"},
      {{"--trace", "game.ws", "--verify", "game.ws"}, "--trace game.ws names a file this run reads or writes"},
      {{"--trace", "./game.ws", "--compare", "game.ws"}, "--trace ./game.ws names a file this run reads or writes"},
      {{"--trace", "hard.ws", "game.ws"}, "--trace hard.ws names a file this run reads or writes"},
      {{"--trace", "old.bin", "--read", "old.bin"}, "--trace old.bin names a file this run reads or writes"},
      {{"--trace", "new.bin", "--read", "./new.bin", "64K"}, "--trace new.bin names a file this run reads or writes"},
      {{"--trace", "config.ini", "game.ws"}, "--trace config.ini names a file this run reads or writes"},
      {{"-p", "PORT", "--trace", "PORT", "game.ws"}, "--trace PORT names a file this run reads or writes"},
      {{"--trace", "/dev/null", "game.ws"}, "--trace /dev/null is no regular file (a device, a FIFO or a socket)"},
      {{"--trace", "folder", "game.ws"}, "--trace folder is a folder: name a file in it"},
      {{"--trace", "locked.log", "game.ws"}, "--trace locked.log is read-only"},
      {{"--trace", "link.log", "game.ws"}, "--trace link.log is a link: name the file itself"},
  };
  const std::vector<std::uint8_t> rom = sim::sample_rom(cart::kBankSize);
  const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
  for (const Case& c : cases) {
    Rig rig;
    sim::Board& board = rig.add_board(3);
    rig.write_file("game.ws", rom);
    rig.write_file("old.bin", old);
    rig.write_file("config.ini", {'3', '\n'});
    rig.write_file("locked.log", old);
    const std::string dir = rig.dir().path();
    ASSERT_EQ(::chmod((dir + "/locked.log").c_str(), 0444), 0);
    ASSERT_EQ(::link((dir + "/game.ws").c_str(), (dir + "/hard.ws").c_str()), 0);
    ASSERT_EQ(::symlink("old.bin", (dir + "/link.log").c_str()), 0);
    ASSERT_EQ(::mkdir((dir + "/folder").c_str(), 0755), 0);
    std::vector<std::string> args = c.args;
    std::string said = c.said;
    for (std::string& arg : args) {
      if (arg == "PORT") arg = rig.port_path(3);
    }
    if (said.find("PORT") != std::string::npos) said.replace(said.find("PORT"), 4, rig.port_path(3));
    RunResult result = rig.run({args});
    EXPECT_EQ(result.exitCode, 2) << said << "\n" << result.out;
    EXPECT_EQ(result.err, "ws-flasher: " + said + ". See ws-flasher --help.\n");
    EXPECT_EQ(result.out, "") << "refused before the banner";
    EXPECT_TRUE(board.log().empty()) << said;
    EXPECT_EQ(rig.read_file("game.ws"), std::string(rom.begin(), rom.end())) << said;
    EXPECT_EQ(rig.read_file("old.bin"), "old") << said;
    EXPECT_EQ(rig.read_file("config.ini"), "3\n") << said;
    EXPECT_FALSE(rig.exists("new.bin")) << said;
  }
}

// The trace is written beside its name and put in place at the end: an earlier trace is replaced
// only by a whole new one, and no temporary file is left.
TEST(TraceTargetTest, AnEarlierTraceIsReplacedOnlyByAWholeNewOne) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  board.set_flash(sim::sample_rom(cart::kFlashSize, 8));
  const std::string earlier = std::string(kTraceHead) + "0 1000000 sent 3f\n";
  rig.write_file("line.log", std::vector<std::uint8_t>(earlier.begin(), earlier.end()));
  ASSERT_EQ(::chmod((rig.dir().path() + "/line.log").c_str(), 0600), 0);
  RunOptions options{{"--trace", "line.log", "--read", "out.bin", "128K"}};
  bool sawOldDuringTheRun = false;
  bool sawOther = false;
  options.whileRunning = [&](const std::string& out) {
    if (out.find("[#") == std::string::npos || out.find("Completed.") != std::string::npos) return;
    (rig.read_file("line.log") == earlier ? sawOldDuringTheRun : sawOther) = true;
  };
  RunResult result = rig.run(options);
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_TRUE(sawOldDuringTheRun);
  EXPECT_FALSE(sawOther) << "the name held a part of the new trace";
  std::string bad;
  std::vector<TraceLine> lines = read_trace(rig.read_file("line.log"), &bad);
  ASSERT_FALSE(lines.empty()) << bad;
  EXPECT_EQ(lines.back().bytes, std::vector<std::uint8_t>{protocol::kPowerOff});
  struct stat status {};
  ASSERT_EQ(::stat((rig.dir().path() + "/line.log").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u) << "the trace keeps the mode of the file it replaces";
  DIR* dir = ::opendir(rig.dir().path().c_str());
  for (dirent* entry = dir != nullptr ? ::readdir(dir) : nullptr; entry != nullptr; entry = ::readdir(dir)) {
    EXPECT_EQ(std::string(entry->d_name).find(".part"), std::string::npos) << entry->d_name;
  }
  if (dir != nullptr) ::closedir(dir);
}

// A trace replaces only an earlier trace: a file of any other content under the name is the user's
// (a ROM dropped on a shortcut that ends in --trace, an empty file), refused before anything opens.
TEST(TraceTargetTest, AFileThatIsNoTraceIsRefusedAndKeepsItsBytes) {
  const std::vector<std::uint8_t> contents[] = {
      sim::sample_rom(cart::kBankSize, 5),
      {},
      {'#', ' ', 'n', 'o', 't', 'e', 's', '\n'},
      // An earlier trace cut inside its first line is no trace either.
      std::vector<std::uint8_t>(kTraceHead, kTraceHead + 20),
  };
  for (const std::vector<std::uint8_t>& content : contents) {
    Rig rig;
    sim::Board& board = rig.add_board(3);
    rig.write_file("other.ws", content);
    rig.write_file("game.ws", sim::sample_rom(4096));
    RunResult result = rig.run({{"--trace", "other.ws", "game.ws"}});
    EXPECT_EQ(result.exitCode, 2) << content.size();
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "ws-flasher: --trace other.ws is not a trace: name another file (a trace replaces only an earlier "
              "trace). See ws-flasher --help.\n");
    EXPECT_EQ(rig.read_file("other.ws"), std::string(content.begin(), content.end()));
    EXPECT_TRUE(board.log().empty());
    EXPECT_FALSE(rig.exists("config.ini"));
  }
}

// A run that opens no port writes no trace: an earlier trace stays as it was, and a new name stays
// free. --info opens none, nor does a search that finds no port at all.
TEST(TraceTargetTest, ARunThatOpensNoPortLeavesTheTraceAsItWas) {
  const std::string earlier = std::string(kTraceHead) + "0 1000000 sent 3f\n";
  for (bool withBoard : {true, false}) {
    for (bool before : {true, false}) {
      Rig rig;
      if (withBoard) rig.add_board(3);
      if (before) rig.write_file("line.log", std::vector<std::uint8_t>(earlier.begin(), earlier.end()));
      rig.write_file("game.ws", sim::sample_rom(4096));
      std::vector<std::string> args = {"--trace", "line.log", "game.ws"};
      if (withBoard) args.insert(args.begin() + 2, "--info");
      RunResult result = rig.run({args});
      EXPECT_EQ(result.exitCode, withBoard ? 0 : 1) << result.out << result.err;
      if (before) {
        EXPECT_EQ(rig.read_file("line.log"), earlier);
      } else {
        EXPECT_FALSE(rig.exists("line.log"));
      }
      EXPECT_EQ(parts_left(rig), std::vector<std::string>{});
    }
  }
}

// A trace whose writes fail is not put in place: the earlier trace stays, one line says so, and
// the flash run itself ends as it would have.
TEST(TraceTargetTest, ATraceThatCannotBeWrittenWholeLeavesTheEarlierOne) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  const std::string earlier = std::string(kTraceHead) + "0 1000000 sent 3f\n";
  rig.write_file("line.log", std::vector<std::uint8_t>(earlier.begin(), earlier.end()));
  std::vector<std::uint8_t> image = sim::sample_rom(cart::kBankSize);
  RunOptions options{{"--trace", "line.log"}};
  options.fileSizeLimit = 70000;  // the ROM fits; the trace of its writing does not
  RunResult result = rig.flash(image, options);
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("Completed."), std::string::npos);
  EXPECT_EQ(sim::check_flash(board.flash(), image).problem, "");
  EXPECT_NE(result.err.find("ws-flasher: the trace line.log could not be written; the file was left as it was.\n"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(rig.read_file("line.log"), earlier);
  EXPECT_EQ(parts_left(rig), std::vector<std::string>{});
}

// On a terminal, a read pass of some seconds shows how long it has run, how long it has left and
// its rate after the marks, and takes it back: the bar ends whole, as without a terminal.
// Every other case reads the tool's output through a pipe, where no status shows.
TEST(PassStatusTest, ATerminalShowsTheTimeAndRateAndKeepsTheBar) {
  Rig rig;
  sim::BoardConfig slow;  // paced, so that 64 KiB take some 5 s
  slow.faults.deafAfterBlockUs = 3000;
  sim::Board& board = rig.add_board(3, slow);
  board.set_flash(sim::sample_rom(cart::kFlashSize, 9));
  RunOptions options{{"--read", "out.bin", "64K"}};
  options.outputIsTerminal = true;
  RunResult result = rig.run(options);
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_GE(count_of(result.out, " elapsed, "), 1u) << "the pass runs longer than 2 s";
  EXPECT_NE(result.out.find(" left, "), std::string::npos);
  EXPECT_NE(result.out.find(" KiB/s"), std::string::npos);
  // What the terminal shows on the bar's line at the end: the marks and the bracket.
  // The bar goes on after a paced line, on the line that ends with its bracket; that line may
  // begin with the status, drawn before its first mark and then overwritten.
  std::size_t barEnd = result.out.find("]\nCRC32");
  ASSERT_NE(barEnd, std::string::npos) << result.out;
  std::size_t barStart = result.out.rfind('\n', barEnd);
  ASSERT_NE(barStart, std::string::npos);
  std::string line;
  std::size_t cursor = 0;
  for (std::size_t i = barStart + 1; i < result.out.size() && result.out[i] != '\n'; ++i) {
    char c = result.out[i];
    if (c == '\b') {
      if (cursor > 0) --cursor;
      continue;
    }
    if (cursor < line.size()) {
      line[cursor] = c;
    } else {
      line += c;
    }
    ++cursor;
  }
  std::string shown = line.substr(0, line.find_last_not_of(' ') + 1);
  EXPECT_EQ(shown, std::string(shown.size() - 1, '#') + "]") << line;
}

}  // namespace
