// The Windows program under wine, against the virtual board; run by scripts/wine-tests.sh, which
// makes the wine prefix and maps its COM ports.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "board/protocol.h"
#include "board_log.h"
#include "flash_check.h"
#include "rig.h"

#include <nlohmann/json.hpp>

namespace {

using e2e::count_of;
using e2e::Launch;
using e2e::Rig;
using e2e::RunOptions;
using e2e::RunResult;

sim::Board& board_on_com3(Rig& rig, sim::BoardConfig config = {}) {
  return rig.add_board(3, e2e::for_launch(Launch::Wine, config));
}

// Wine links each serial device it finds (/dev/ttyS0, the kernel console on these machines) to a
// COM number the prefix leaves free, and --list-ports opens every COM port there is. Before a run
// that lists them, every COM link that leads outside the port folder is pointed at nothing there.
// Empty when none still leads outside; otherwise the first that does.
std::string com_links_kept_in(const std::string& ports) {
  const char* prefix = std::getenv("WINEPREFIX");
  if (prefix == nullptr) return "WINEPREFIX is not set";
  const std::string devices = std::string(prefix) + "/dosdevices";
  for (int pass = 0; pass < 2; ++pass) {
    DIR* dir = ::opendir(devices.c_str());
    if (dir == nullptr) return "no " + devices;
    std::string outside;
    for (dirent* entry = ::readdir(dir); entry != nullptr; entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() < 4 || name.compare(0, 3, "com") != 0 || name.find_first_not_of("0123456789", 3) != std::string::npos) {
        continue;
      }
      char target[4096];
      const std::string link = devices + "/" + name;
      const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
      const std::string leads = length > 0 ? std::string(target, static_cast<std::size_t>(length)) : "";
      if (leads.compare(0, ports.size() + 1, ports + "/") == 0) continue;
      if (pass == 1) outside = name + " -> " + leads;
      ::unlink(link.c_str());
      if (::symlink((ports + "/nothing-" + name).c_str(), link.c_str()) != 0) outside = name + " could not be relinked";
    }
    ::closedir(dir);
    if (!outside.empty()) return outside;
  }
  return "";
}

TEST(WineTest, FindsTheBoardOnCom3AndSavesItsPort) {
  Rig rig(Launch::Wine);
  board_on_com3(rig);
  RunResult result = rig.run({{"missing.ws"}});
  EXPECT_EQ(result.err, "Config file not found\n");
  // COM8, COM1 and COM2 have no device behind them. Wine opens such a port and refuses only its
  // settings, where Windows would refuse the open.
  EXPECT_EQ(count_of(result.out, "unable to set comport cfg settings\n") + count_of(result.out, "unable to open comport\n"),
            3u);
  EXPECT_NE(result.out.find("\nConnected on COM port: 3 at 1.7M Baud\nPCB version: v1.4, Firmware version: 9\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(rig.read_file("config.ini"), "3\r\n1000000\r\n1\r\n") << "written in text mode";
  EXPECT_EQ(result.exitCode, 1);
}

TEST(WineTest, TheGateTurnsAwayOldFirmware) {
  Rig rig(Launch::Wine);
  sim::BoardConfig config;
  config.identity.firmware = 8;
  board_on_com3(rig, config);
  RunResult result = rig.run({{"game.ws"}});
  EXPECT_EQ(result.exitCode, 1);
  std::string ending = "Firmware version: 8\nFirmware R9 or higher is required for this functionality.\n";
  ASSERT_GE(result.out.size(), ending.size());
  EXPECT_EQ(result.out.substr(result.out.size() - ending.size()), ending);
}

TEST(WineTest, FlashesAnImageWholeUnderABackslashPath) {
  Rig rig(Launch::Wine);
  sim::Board& board = board_on_com3(rig);
  ::mkdir(rig.dir().file("roms").c_str(), 0755);
  std::vector<std::uint8_t> image = sim::sample_rom(70000);
  rig.write_file("roms/game.ws", image);
  RunResult result = rig.run({{"roms\\game.ws"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("\nROM File selected: game.ws\n\n"), std::string::npos);
  EXPECT_NE(result.out.find("[################################################################]\n\nCompleted.\n"),
            std::string::npos);
  EXPECT_EQ(sim::check_flash(board.flash(), image).problem, "");
  EXPECT_TRUE(board.snapshot().errors.empty()) << board.snapshot().errors.front();
}

TEST(WineTest, AWildcardArgumentIsExpandedToTheMatchingFile) {
  Rig rig(Launch::Wine);
  sim::Board& board = board_on_com3(rig);
  std::vector<std::uint8_t> image = sim::sample_rom(1000);
  rig.write_file("game.ws", image);
  RunResult result = rig.run({{"gam*.ws"}});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.out.find("\nROM File selected: game.ws\n\n"), std::string::npos) << result.out;
  EXPECT_EQ(sim::check_flash(board.flash(), image).problem, "");
}

TEST(WineTest, AnInterruptWhileWritingPowersDownBetweenFrames) {
  Rig rig(Launch::Wine);
  sim::Board& board = board_on_com3(rig);
  rig.write_file("game.ws", sim::sample_rom(512 * 1024));
  RunOptions options{{"game.ws"}};
  options.interruptWhen = "[####";
  RunResult result = rig.run(options);
  e2e::expect_interrupted_between_frames(board, result, 8192u);
}

TEST(WineTest, VerifyReadsTheCartridgeBackAndFindsAWornCell) {
  for (bool worn : {false, true}) {
    Rig rig(Launch::Wine);
    std::vector<std::uint8_t> image = sim::sample_rom(1000);
    sim::BoardConfig config;
    if (worn) {
      config.cartridge.stuckFrom = 127 * 65536 + 0x40;
      config.cartridge.stuckLength = 1;
      config.cartridge.stuckMask = static_cast<std::uint8_t>(~image[0x40]);
    }
    sim::Board& board = board_on_com3(rig, config);
    rig.write_file("game.ws", image);
    RunResult result = rig.run({{"--verify", "game.ws"}});
    EXPECT_NE(result.out.find("\n\nVerifying the cartridge against game.ws\n"), std::string::npos) << result.out;
    if (worn) {
      EXPECT_EQ(result.exitCode, 1);
      EXPECT_NE(result.out.find("Verify failed at bank 127, offset 0x0040: 1 of 1151 blocks differ.\n"), std::string::npos)
          << result.out;
      // One byte shows no line: its place and bits alone.
      EXPECT_NE(result.out.find(" in the one byte that differs, at bank 127, offset 0x0040.\n"), std::string::npos)
          << result.out;
      EXPECT_EQ(count_of(result.out, "data line"), 0u) << result.out;
      EXPECT_NE(result.out.find("\n  112  ...............X\n"), std::string::npos) << "the map";
      EXPECT_EQ(count_of(result.out, "Completed."), 0u);
    } else {
      EXPECT_EQ(result.exitCode, 0) << result.out;
      EXPECT_NE(result.out.find("Verified: the cartridge holds the image, byte for byte.\n\n\nCompleted.\n"),
                std::string::npos);
    }
    EXPECT_TRUE(board.snapshot().errors.empty()) << board.snapshot().errors.front();
  }
}

// --update: two 8 KiB boot sectors differ, and only they are erased and written; the others are
// compared and kept.
TEST(WineTest, UpdateWritesOnlyTheSectorsThatDiffer) {
  Rig rig(Launch::Wine);
  const std::vector<std::uint8_t> previous = sim::sample_rom(40000);
  std::vector<std::uint8_t> image = previous;
  image[100] ^= 0x11;
  image[0x4010] ^= 0x22;
  sim::BoardConfig config;
  config.cartridge.sectors = sim::SectorLayout::TopBoot;
  config.cartridge.startImage = previous;
  sim::Board& board = board_on_com3(rig, config);
  rig.write_file("game.ws", image);
  RunResult result = rig.run({{"--update", "game.ws"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("\nAlready holding the image: 6 sectors, 48 KiB.\nTo erase and write: 2 sectors, 16 KiB.\n"
                            "\nErasing the 2 sectors under the image (16 KiB)\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("]\n\nCompleted.\n"), std::string::npos) << result.out;
  EXPECT_EQ(board.snapshot().sectorErases, 2);
  EXPECT_EQ(board.snapshot().frames, 256u) << "the two sectors' frames, none of the others'";
  EXPECT_EQ(sim::top_banks_problem(board.flash(), image), "") << "the banks below keep what they held";
}

TEST(WineTest, CtrlCDuringAnUpdatesComparisonWritesNothing) {
  Rig rig(Launch::Wine);
  const std::vector<std::uint8_t> image = sim::sample_rom(65536);
  sim::BoardConfig config;
  config.cartridge.startImage = image;
  sim::Board& board = board_on_com3(rig, config);
  rig.write_file("game.ws", image);
  RunOptions options{{"--update", "game.ws"}};
  options.interruptWhen = "each sector up to its first difference";
  options.interruptAfterMs = 500;
  RunResult result = rig.run(options);
  EXPECT_EQ(result.exitCode, 130) << result.out;
  EXPECT_NE(result.out.find("\nInterrupted: nothing was erased or written.\n"), std::string::npos) << result.out;
  EXPECT_EQ(board.snapshot().frames, 0u);
  EXPECT_EQ(board.snapshot().sectorErases + board.snapshot().chipErases, 0);
  EXPECT_FALSE(board.snapshot().powered);
}

TEST(WineTest, InfoDecodesTheFooterAndTheFlashRunWarnsOfPartBanks) {
  Rig rig(Launch::Wine);
  rig.write_file("game.ws", sim::sample_rom(98304));
  RunResult info = rig.run({{"--info", "game.ws"}});
  EXPECT_EQ(info.exitCode, 0);
  EXPECT_NE(info.out.find("Size: 98304 bytes, 2 banks of 64 KiB: banks 126 to 127 on the cartridge\n"),
            std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("Warning: the image is not a whole number of 64 KiB banks"), std::string::npos);

  sim::Board& board = board_on_com3(rig);
  RunResult flashed = rig.run({{"game.ws"}});
  EXPECT_EQ(flashed.exitCode, 0);
  EXPECT_NE(flashed.out.find("\nROM File selected: game.ws\n\nWarning: the image is not a whole number of 64 KiB "
                             "banks; the console starts a game from the top of its last bank, so this cartridge may "
                             "not start.\nRead ROM: "),
            std::string::npos)
      << flashed.out;
  EXPECT_EQ(sim::check_flash(board.flash(), sim::sample_rom(98304)).problem, "");
}

TEST(WineTest, KorvanePortReachesABoardPastCom30) {
  Rig rig(Launch::Wine);
  rig.add_board(34, e2e::for_launch(Launch::Wine));
  RunOptions options{{"missing.ws"}};
  options.environment = {"KORVANE_PORT=COM34"};
  RunResult result = rig.run(options);
  EXPECT_NE(result.out.find("Connected on COM34 at 1.7M Baud\nPCB version: v1.4, Firmware version: 9\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(count_of(result.out, "unable to"), 0u) << "no scan";
  EXPECT_FALSE(rig.exists("config.ini"));
}

// File names Explorer can drop, in any script: each is flashed whole, and the output, a pipe
// here, shows the display name in UTF-8.
TEST(WineTest, FileNamesInAnyScriptAreFlashedAndShownInUtf8) {
  struct Case {
    const char* folder;  // "" for none
    const char* file;
    const char* argument;
    const char* shown;
  };
  const Case cases[] = {
      {"", "ワンダースワン.ws", "ワンダースワン.ws", "ワンダースワン.ws"},
      {"ゲーム", "game.ws", "ゲーム\\game.ws", "game.ws"},
      {"", "ゲーム-Игра-🎮.ws", "ゲーム-Игра-🎮.ws", "ゲーム-Игра-🎮.ws"},
      {"", "スワン.ws", "ス*.ws", "スワン.ws"},
  };
  for (const Case& c : cases) {
    Rig rig(Launch::Wine);
    sim::Board& board = board_on_com3(rig);
    std::vector<std::uint8_t> image = sim::sample_rom(3000);
    std::string name = c.file;
    if (*c.folder != '\0') {
      ::mkdir(rig.dir().file(c.folder).c_str(), 0755);
      name = std::string(c.folder) + "/" + c.file;
    }
    rig.write_file(name, image);
    RunResult result = rig.run({{c.argument}});
    EXPECT_EQ(result.exitCode, 0) << c.argument << "\n" << result.out;
    EXPECT_NE(result.out.find(std::string("\nROM File selected: ") + c.shown + "\n\n"), std::string::npos)
        << c.argument << "\n" << result.out;
    EXPECT_EQ(sim::check_flash(board.flash(), image).problem, "") << c.argument;
  }
}

TEST(WineTest, APathPastTwoHundredSixtyCharactersOpens) {
  Rig rig(Launch::Wine);
  sim::Board& board = board_on_com3(rig);
  std::string folder;
  for (int i = 0; i < 6; ++i) {
    folder += (folder.empty() ? "" : "/") + std::string(40, static_cast<char>('a' + i));
    ::mkdir(rig.dir().file(folder).c_str(), 0755);
  }
  std::vector<std::uint8_t> image = sim::sample_rom(2000);
  rig.write_file(folder + "/game.ws", image);
  std::string argument = rig.dir().path() + "/" + folder + "/game.ws";
  for (char& c : argument) c = c == '/' ? '\\' : c;
  argument = "Z:" + argument;
  ASSERT_GT(argument.size(), 260u);
  RunResult result = rig.run({{argument}});
  EXPECT_EQ(result.exitCode, 0) << result.out.substr(0, 2000);
  EXPECT_EQ(sim::check_flash(board.flash(), image).problem, "");
}

TEST(WineTest, HelpIsWrittenForWindows) {
  Rig rig(Launch::Wine);
  RunResult result = rig.run({{"--help"}});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.out.find("Drop a ROM file on ws-flasher.exe"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("KORVANE_PORT=COM34"), std::string::npos);
  EXPECT_EQ(result.out.find("/dev/tty"), std::string::npos);
  EXPECT_EQ(result.out.find("KORVANE_PORT_DIR"), std::string::npos);
  // Every line within an 80-column console, the last one saying where the manual is.
  std::size_t start = 0;
  std::string last;
  for (std::size_t end; (end = result.out.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = result.out.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    EXPECT_LE(line.size(), 79u) << line;
    last = line;
  }
  EXPECT_EQ(last, "The manual: README.txt beside the program.");
}

// After an unplug, the waits hold their time whatever the port's calls do, so the exe stays idle.
TEST(WineTest, AfterAnUnplugTheWaitsStayIdle) {
  for (bool duringErase : {false, true}) {
    Rig rig(Launch::Wine);
    sim::BoardConfig config;
    if (duringErase) config.cartridge.eraseBusyReads = {100000};
    sim::Board& board = board_on_com3(rig, config);
    RunOptions options;
    options.deadlineSeconds = 120;
    bool unplugged = false;
    options.mark = &unplugged;  // wine's own start-up costs CPU seconds: only what follows counts
    options.whileRunning = [&](const std::string& out) {
      bool due = duringErase ? count_of(out, "0x0 ") >= 2 : board.snapshot().frames >= 300;
      if (!unplugged && due) {
        rig.unplug(3);
        unplugged = true;
      }
    };
    rig.write_file("game.ws", sim::sample_rom(256 * 1024));
    options.args = {"game.ws"};
    RunResult result = rig.run(options);
    EXPECT_TRUE(unplugged);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(count_of(result.out, "Completed."), 0u);
    EXPECT_NE(result.out.find(duringErase ? "Waiting for chip erase has timed out" : "Writing has timed out"),
              std::string::npos)
        << result.out.substr(result.out.size() > 400 ? result.out.size() - 400 : 0);
    std::printf("unplugged %s: %.2f s CPU over the %.2f s after it, %.2f s over the whole run of %.2f s\n",
                duringErase ? "during the erase wait" : "while writing", result.cpuSinceMarkS, result.wallSinceMarkS,
                result.cpuS, result.wallS);
    EXPECT_GT(result.wallSinceMarkS, 0.0);
    EXPECT_GT(result.cpuS, 0.0) << "the CPU time is read at all";
    // A little for the ending itself, on top of the tenth. When wine reports the unplug only
    // through the acknowledge's 2 s time-out, the ending and that wait cost 0.28 to 0.37 s of CPU
    // (measured over 8 runs before this release's changes and 6 after): a fixed cost, whatever
    // the wall time, where a port that burned the CPU would cost seconds.
    EXPECT_LT(result.cpuSinceMarkS, 0.10 * result.wallSinceMarkS + 0.25)
        << "cpu " << result.cpuSinceMarkS << " s over the " << result.wallSinceMarkS << " s after the unplug";
  }
}

// Unplugged while a wrong flash ID is retried: the run ends with the line that names the port,
// rather than retrying for ever.
TEST(WineTest, UnpluggedWhileTheFlashIdIsRetriedEndsTheRun) {
  Rig rig(Launch::Wine);
  sim::BoardConfig config;
  config.cartridge.idsPerAttempt = {{0x20, 0x22}};
  board_on_com3(rig, config);
  RunOptions options{{"game.ws"}};
  options.deadlineSeconds = 90;
  bool unplugged = false;
  options.whileRunning = [&](const std::string& out) {
    if (!unplugged && count_of(out, "Retrying...") >= 2) {
      rig.unplug(3);
      unplugged = true;
    }
  };
  rig.write_file("game.ws", sim::sample_rom(1000));
  RunResult result = rig.run(options);
  EXPECT_TRUE(unplugged);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.out.find("went away: unplugged or reset?\n"), std::string::npos)
      << result.out.substr(result.out.size() > 400 ? result.out.size() - 400 : 0);
}

// Ctrl-C at the closing wait after a failed write keeps the failure's status and words.
TEST(WineTest, CtrlCAtTheClosingWaitAfterAFailureKeepsItsStatus) {
  Rig rig(Launch::Wine);
  sim::BoardConfig config;
  config.faults.acksStopAtFrame = 300;
  board_on_com3(rig, config);
  rig.write_file("game.ws", sim::sample_rom(65536));
  RunOptions options{{"game.ws"}};
  options.closeInput = false;
  options.interruptWhen = "Writing has timed out.";
  options.interruptAfterMs = 500;
  options.deadlineSeconds = 90;
  RunResult result = rig.run(options);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 1) << result.out.substr(result.out.size() > 300 ? result.out.size() - 300 : 0);
  EXPECT_EQ(result.out.find("Interrupted"), std::string::npos);
}

TEST(WineTest, ReadPutsTheTopBankIntoAFile) {
  Rig rig(Launch::Wine);
  sim::Board& board = board_on_com3(rig);
  std::vector<std::uint8_t> content = sim::sample_rom(8 * 1024 * 1024, 3);
  board.set_flash(content);
  RunResult result = rig.run({{"--read", "out.bin", "64K"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  std::string file = rig.read_file("out.bin");
  EXPECT_TRUE(std::vector<std::uint8_t>(file.begin(), file.end()) ==
              std::vector<std::uint8_t>(content.end() - 65536, content.end()))
      << "size " << file.size();
}

// A board that cannot keep up with the line, holding a 128 KiB game: the read goes on paced with
// the time its rest takes, saves the game whole and tries the game's own checksum.
TEST(WineTest, AReadOfAWholeGameOnASlowBoardGoesOnPacedAndTriesItsChecksum) {
  Rig rig(Launch::Wine);
  sim::BoardConfig config;
  config.faults.deafAfterBlockUs = 3000;
  sim::Board& board = board_on_com3(rig, config);
  std::vector<std::uint8_t> game = sim::sample_rom(128 * 1024, 5);
  board.set_flash(e2e::flash_holding(game));
  RunResult result = rig.run({{"--read", "game.ws", "128K"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("going on with a pause after each block.\nThe rest takes about "), std::string::npos)
      << result.out;
  char line[64];
  std::snprintf(line, sizeof line, "Checksum: stored 0x%02X%02X, computed 0x%02X%02X: ok", game[game.size() - 1],
                game[game.size() - 2], game[game.size() - 1], game[game.size() - 2]);
  EXPECT_NE(result.out.find(line), std::string::npos) << result.out;
  EXPECT_EQ(rig.read_file("game.ws"), std::string(game.begin(), game.end()));
}

// The command line for scripts, as the Windows program takes it.
TEST(WineTest, OptionsAfterTheRomAndUnknownOnesAreRefusedWithStatusTwo) {
  Rig rig(Launch::Wine);
  sim::Board& board = board_on_com3(rig);
  rig.write_file("game.ws", sim::sample_rom(3000));
  const std::vector<std::string> lines[] = {{"game.ws", "--verify"},         {"--bogus", "game.ws"},
                                            {"--read", "out.bin", "-64K"},     {"--info", "-pacman.ws"},
                                            {"--quick", "--update", "game.ws"}, {"--force", "game.ws"}};
  for (const std::vector<std::string>& args : lines) {
    RunOptions options{args};
    options.closeInput = false;
    options.deadlineSeconds = 60;
    RunResult result = rig.run(options);
    EXPECT_EQ(result.exitCode, 2) << args[0];
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(". See ws-flasher --help."), std::string::npos) << result.err;
  }
  EXPECT_TRUE(board.log().empty());
  EXPECT_FALSE(rig.exists("config.ini"));
}

// Options with no ROM, a flag given a value and an ambiguous abbreviation: the same one line and
// status 2 as on Linux, with the game file untouched and no port opened. The bare start keeps the
// drop message and status 0; /? is the help.
TEST(WineTest, OptionsWithoutARomAndFlagsWithValuesAreRefusedAsOnLinux) {
  Rig rig(Launch::Wine);
  sim::Board& board = board_on_com3(rig);
  std::vector<std::uint8_t> image = sim::sample_rom(3000);
  rig.write_file("game.ws", image);
  struct Case {
    std::vector<std::string> args;
    const char* said;
  };
  const Case cases[] = {
      {{"--verify"}, "no ROM file after --verify: name one after the options"},
      {{"--trace", "game.ws"}, "no ROM file after --trace: name one after the options"},
      {{"-p", "COM3", "--quick"}, "no ROM file after --quick: name one after the options"},
      {{"--quick=yes", "game.ws"}, "--quick takes no value"},
      {{"--verify=1", "game.ws"}, "--verify takes no value"},
      {{"--re", "game.ws"}, "ambiguous option --re: --read or --repeat?"},
  };
  for (const Case& c : cases) {
    RunOptions options{c.args};
    options.closeInput = false;
    options.deadlineSeconds = 60;
    RunResult result = rig.run(options);
    EXPECT_EQ(result.exitCode, 2) << c.said;
    EXPECT_EQ(result.out, "") << c.said;
    EXPECT_EQ(result.err, std::string("ws-flasher: ") + c.said + ". See ws-flasher --help.\n");
    EXPECT_EQ(rig.read_file("game.ws"), std::string(image.begin(), image.end())) << c.said;
  }
  RunResult bare = rig.run({});
  EXPECT_EQ(bare.exitCode, 0);
  EXPECT_NE(bare.out.find("*** Please drag and drop your rom file to this program***"), std::string::npos);
  RunResult help = rig.run({{"/?"}});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("Drop a ROM file on ws-flasher.exe"), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("File not found"), std::string::npos);
  EXPECT_TRUE(board.log().empty());
  EXPECT_FALSE(rig.exists("config.ini"));
}

TEST(WineTest, APortOptionCompareAndATrace) {
  Rig rig(Launch::Wine);
  sim::Board& board = rig.add_board(34, e2e::for_launch(Launch::Wine));
  std::vector<std::uint8_t> image = sim::sample_rom(2 * 65536);
  rig.write_file("game.ws", image);
  std::vector<std::uint8_t> flash = e2e::flash_holding(image);
  board.set_flash(flash);
  RunResult result = rig.run({{"-p", "COM34", "--trace", "line.log", "--compare", "game.ws"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("Connected on COM34 at 1.7M Baud\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\nThe cartridge holds the image, byte for byte.\n"), std::string::npos) << result.out;
  EXPECT_FALSE(rig.exists("config.ini"));
  EXPECT_EQ(board.flash(), flash) << "nothing written";
  std::string trace = rig.read_file("line.log");
  EXPECT_NE(trace.find(" sent 82 02 7f\n"), std::string::npos) << "the bank select of bank 127";
  EXPECT_NE(trace.find(" received "), std::string::npos);
  EXPECT_EQ(trace.find('\r'), std::string::npos) << "the trace is bytes, not text mode";

  flash[flash.size() - 0x10] ^= 0x40;
  board.set_flash(flash);
  RunResult differs = rig.run({{"-p", "COM34", "--compare", "game.ws"}});
  EXPECT_EQ(differs.exitCode, 1);
  EXPECT_NE(differs.out.find("\nThe cartridge differs at bank 127, offset 0xFFC0: 1 of"), std::string::npos)
      << differs.out;
}

TEST(WineTest, ANamedPortThatDoesNotOpenIsNamedInOneLine) {
  Rig rig(Launch::Wine);
  board_on_com3(rig);
  RunOptions options{{"missing.ws"}};
  options.environment = {"KORVANE_PORT=COM45"};
  RunResult result = rig.run(options);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.out.find("The port \"COM45\" (named by KORVANE_PORT) could not be opened: "), std::string::npos)
      << result.out;
  EXPECT_EQ(count_of(result.out, "unable to open comport"), 0u);
  EXPECT_EQ(count_of(result.out, "auto detected"), 0u);
}

// A ROM dropped on a shortcut that ends in --read: refused with status 2 before any port, and kept.
TEST(WineTest, AShortcutThatEndsInReadKeepsADroppedRom) {
  Rig rig(Launch::Wine);
  sim::Board& board = board_on_com3(rig);
  const std::vector<std::uint8_t> rom = sim::sample_rom(65536, 2);
  rig.write_file("game.ws", rom);
  RunOptions dropped{{"--read", "game.ws"}};
  dropped.closeInput = false;
  dropped.deadlineSeconds = 60;
  RunResult refused = rig.run(dropped);
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("--read game.ws: this file exists, and the dump would replace it; name a new file, or "
                             "add --force to replace it."),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(rig.read_file("game.ws"), std::string(rom.begin(), rom.end()));
  EXPECT_TRUE(board.log().empty());
  RunResult forced = rig.run({{"--force", "--read", "game.ws", "64K"}});
  EXPECT_EQ(forced.exitCode, 0) << forced.out;
  EXPECT_EQ(rig.read_file("game.ws").size(), 65536u);
  EXPECT_NE(rig.read_file("game.ws"), std::string(rom.begin(), rom.end()));
}

TEST(WineTest, ReadTargetsAreCheckedFirstAndCtrlCInAReadIsStatus130) {
  Rig rig(Launch::Wine);
  sim::Board& board = board_on_com3(rig);
  board.set_flash(sim::sample_rom(8 * 1024 * 1024, 4));
  ::mkdir(rig.dir().file("folder").c_str(), 0755);
  RunResult folder = rig.run({{"--read", "folder", "64K"}});
  EXPECT_EQ(folder.exitCode, 1);
  EXPECT_NE(folder.out.find("folder \nThis is a folder: name a file in it. Nothing was read.\n"), std::string::npos)
      << folder.out;
  std::size_t before = board.log().size();
  EXPECT_EQ(before, 0u);
  rig.write_file("kept.bin", {'k'});
  ::chmod(rig.dir().file("kept.bin").c_str(), 0444);
  RunResult kept = rig.run({{"--read", "kept.bin", "64K"}});
  EXPECT_EQ(kept.exitCode, 1);
  EXPECT_NE(kept.out.find("kept.bin \nThis file is read-only and stays as it is."), std::string::npos) << kept.out;
  EXPECT_EQ(rig.read_file("kept.bin"), "k");
  EXPECT_EQ(board.log().size(), before) << "checked before even the search";

  RunOptions options{{"--read", "out.bin", "1M"}};
  options.interruptWhen = "[#";
  RunResult interrupted = rig.run(options);
  EXPECT_EQ(interrupted.exitCode, 130) << interrupted.out;
  EXPECT_NE(interrupted.out.find("\nInterrupted: nothing was saved.\n"), std::string::npos) << interrupted.out;
  EXPECT_FALSE(rig.exists("out.bin"));
  EXPECT_FALSE(board.snapshot().powered);
}

// An end request during a --read with a trace leaves no temporary file beside the dump or the
// trace. The console's close event cannot be sent under wine (its SIGHUP ends the process without
// a console event), so Ctrl-C stands in: the same handler, the same abandon and commit.
TEST(WineTest, AnInterruptedReadWithATraceLeavesNoTemporaryFile) {
  Rig rig(Launch::Wine);
  sim::Board& board = board_on_com3(rig);
  board.set_flash(sim::sample_rom(8 * 1024 * 1024, 4));
  RunOptions options{{"--trace", "line.log", "--read", "out.bin", "1M"}};
  options.interruptWhen = "[##";
  options.deadlineSeconds = 90;
  RunResult result = rig.run(options);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 130) << result.out;
  EXPECT_TRUE(rig.exists("line.log")) << "the trace up to the power-down";
  EXPECT_FALSE(rig.exists("out.bin"));
  DIR* dir = ::opendir(rig.dir().path().c_str());
  for (dirent* entry = dir != nullptr ? ::readdir(dir) : nullptr; entry != nullptr; entry = ::readdir(dir)) {
    EXPECT_EQ(std::string(entry->d_name).find(".part-"), std::string::npos) << entry->d_name;
  }
  if (dir != nullptr) ::closedir(dir);
}

TEST(WineTest, InfoGivesTheCrcAndShaOne) {
  Rig rig(Launch::Wine);
  rig.write_file("a.ws", std::vector<std::uint8_t>(1000000, 'a'));
  RunResult result = rig.run({{"--info", "a.ws"}});
  EXPECT_NE(result.out.find("\nCRC32: dc25bfbc\nSHA-1: 34aa973cd4c4daa4f61eeb2bdbad27316534016f\n"), std::string::npos)
      << result.out;
}

// From a command prompt, or a script, the answers that end at once do not wait for Enter: the
// console is not theirs alone. On a terminal wine makes a console of it that lists this program
// alone, as a window opened for the program would; it has no window, though, and they do not
// wait there either.
TEST(WineTest, HelpVersionInfoAndARefusalDoNotWaitOnAConsoleThatIsNotTheirs) {
  Rig rig(Launch::Wine);
  rig.write_file("game.ws", sim::sample_rom(1 << 17));
  const std::vector<std::string> lines[] = {{"--help"}, {"-V"}, {"--info", "game.ws"}, {"--bogus"}};
  for (bool terminal : {false, true}) {
    for (const std::vector<std::string>& args : lines) {
      SCOPED_TRACE(terminal ? "on a terminal" : "on pipes");
      RunOptions options{args};
      options.outputIsTerminal = terminal;
      options.closeInput = false;  // a wait would hold the run until the deadline
      options.deadlineSeconds = 60;
      RunResult result = rig.run(options);
      EXPECT_FALSE(result.timedOut) << args[0];
      EXPECT_EQ(result.exitCode, args[0] == "--bogus" ? 2 : 0) << args[0];
    }
  }
}

// No option costs the user a file, a port included: the trace's target is checked first.
TEST(WineTest, ATraceTargetThatIsARunsFileOrADeviceIsRefused) {
  Rig rig(Launch::Wine);
  sim::Board& board = rig.add_board(34, e2e::for_launch(Launch::Wine));
  std::vector<std::uint8_t> image = sim::sample_rom(65536);
  rig.write_file("game.ws", image);
  struct Case {
    std::vector<std::string> args;
    const char* said;
  };
  const Case cases[] = {
      {{"--trace", "game.ws", "game.ws"}, "--trace game.ws names a file this run reads or writes"},
      {{"--trace", "GAME.WS", "--verify", "game.ws"}, "--trace GAME.WS names a file this run reads or writes"},
      {{"-p", "COM34", "--trace", "COM34", "game.ws"}, "--trace COM34 names a file this run reads or writes"},
      {{"--trace", "AUX.txt", "game.ws"}, "--trace AUX.txt is no regular file (a device, a FIFO or a socket)"},
      {{"--trace", "com3", "game.ws"}, "--trace com3 is no regular file (a device, a FIFO or a socket)"},
  };
  for (const Case& c : cases) {
    RunOptions options{c.args};
    options.closeInput = false;
    options.deadlineSeconds = 60;
    RunResult result = rig.run(options);
    EXPECT_EQ(result.exitCode, 2) << c.said;
    EXPECT_EQ(result.err, std::string("ws-flasher: ") + c.said + ". See ws-flasher --help.\n");
    EXPECT_EQ(rig.read_file("game.ws"), std::string(image.begin(), image.end())) << c.said;
  }
  EXPECT_TRUE(board.log().empty());
}

// A --read file or config.ini not there yet, named for --trace under another spelling (the \\?\
// form, an absolute name against a relative one, another case), is still the run's own file.
TEST(WineTest, ATraceUnderAnotherSpellingOfTheRunsFileIsRefused) {
  Rig rig(Launch::Wine);
  sim::Board& board = board_on_com3(rig);
  rig.write_file("game.ws", sim::sample_rom(65536));
  std::string folder = "Z:" + rig.dir().path();
  std::replace(folder.begin(), folder.end(), '/', '\\');
  const std::vector<std::string> lines[] = {
      {"--trace", "\\\\?\\" + folder + "\\out.bin", "--read", "out.bin", "64K"},
      {"--trace", folder + "\\OUT.BIN", "--read", "out.bin", "64K"},
      {"--trace", "out.bin", "--read", folder + "\\out.bin", "64K"},
      {"--trace", "\\\\?\\" + folder + "\\Config.ini", "game.ws"},
  };
  for (const std::vector<std::string>& args : lines) {
    RunOptions options{args};
    options.closeInput = false;
    options.deadlineSeconds = 60;
    RunResult result = rig.run(options);
    EXPECT_EQ(result.exitCode, 2) << args[1];
    EXPECT_EQ(result.err, "ws-flasher: --trace " + args[1] + " names a file this run reads or writes. See ws-flasher --help.\n");
  }
  EXPECT_FALSE(rig.exists("out.bin"));
  EXPECT_FALSE(rig.exists("config.ini"));
  EXPECT_TRUE(board.log().empty());
}

// The trace replaces an earlier one only when whole, and leaves no temporary file.
TEST(WineTest, ATraceReplacesAnEarlierOneWhole) {
  Rig rig(Launch::Wine);
  sim::Board& board = board_on_com3(rig);
  board.set_flash(sim::sample_rom(8 * 1024 * 1024, 4));
  const std::string head = "# ws-flasher line trace: TIME-US RATE sent|received|discarded HEX...\n";
  const std::string earlier = head + "0 1000000 sent 6f 6c 64\n";
  rig.write_file("line.log", std::vector<std::uint8_t>(earlier.begin(), earlier.end()));
  RunResult result = rig.run({{"--trace", "line.log", "--read", "out.bin", "64K"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  std::string trace = rig.read_file("line.log");
  EXPECT_EQ(trace.rfind(head, 0), 0u) << trace.substr(0, 200);
  EXPECT_NE(trace.find(" sent 82 02 7f\n"), std::string::npos) << trace.substr(0, 200);
  EXPECT_EQ(trace.find("6f 6c 64"), std::string::npos);
  EXPECT_FALSE(rig.exists("line.log.part-0")) ;
}

// Two ROMs dropped on a shortcut that ends in --trace: the first is no trace, so it is refused and
// keeps its bytes; --info opens no port, so an earlier trace stays as it was.
TEST(WineTest, ATraceReplacesOnlyAnEarlierTrace) {
  Rig rig(Launch::Wine);
  sim::Board& board = board_on_com3(rig);
  std::vector<std::uint8_t> first = sim::sample_rom(65536, 1);
  rig.write_file("first.ws", first);
  rig.write_file("second.ws", sim::sample_rom(65536, 2));
  RunOptions options{{"--trace", "first.ws", "second.ws"}};
  options.closeInput = false;
  options.deadlineSeconds = 60;
  RunResult result = rig.run(options);
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.err,
            "ws-flasher: --trace first.ws is not a trace: name another file (a trace replaces only an earlier "
            "trace). See ws-flasher --help.\n");
  EXPECT_EQ(rig.read_file("first.ws"), std::string(first.begin(), first.end()));
  EXPECT_TRUE(board.log().empty());
  const std::string earlier = "# ws-flasher line trace: TIME-US RATE sent|received|discarded HEX...\n0 1000000 sent 3f\n";
  rig.write_file("line.log", std::vector<std::uint8_t>(earlier.begin(), earlier.end()));
  RunResult info = rig.run({{"--trace", "line.log", "--info", "second.ws"}});
  EXPECT_EQ(info.exitCode, 0) << info.out;
  EXPECT_EQ(rig.read_file("line.log"), earlier);
}

// Devices, folders and files each get their own reason.
TEST(WineTest, DevicesAndFoldersAreRefusedForWhatTheyAre) {
  Rig rig(Launch::Wine);
  sim::Board& board = board_on_com3(rig);
  for (const char* device : {"CON", "LPT1", "nul.bin"}) {
    RunResult result = rig.run({{"--read", device, "64K"}});
    EXPECT_EQ(result.exitCode, 1) << device;
    EXPECT_NE(result.out.find(std::string(device) + " \nThis is no regular file (a device, a FIFO or a socket). "
                                                    "Nothing was read.\n"),
              std::string::npos)
        << device << "\n" << result.out;
  }
  EXPECT_TRUE(board.log().empty());
  RunResult folder = rig.run({{"-p", "C:\\windows", "game.ws"}});
  EXPECT_EQ(folder.exitCode, 1);
  EXPECT_NE(folder.out.find("The port \"C:\\windows\" (named by --port) could not be opened: it is a folder or a "
                            "file, not a serial port.\n"),
            std::string::npos)
      << folder.out;
}

// A stall is no slow board: the pass goes paced, then tries the answers' pace again and stays.
TEST(WineTest, AStallSlowsAReadOnlyForAWhile) {
  Rig rig(Launch::Wine);
  sim::BoardConfig config;
  config.faults.stallAtBlockRead = 100;
  sim::Board& board = board_on_com3(rig, config);
  std::vector<std::uint8_t> flash = sim::sample_rom(8 * 1024 * 1024, 4);
  board.set_flash(flash);
  RunResult result = rig.run({{"--read", "out.bin", "128K"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(count_of(result.out, "does not keep up"), 1u) << result.out;
  EXPECT_EQ(count_of(result.out, "Trying the board's own pace again"), 1u) << result.out;
  EXPECT_EQ(rig.read_file("out.bin"), std::string(flash.end() - 2 * 65536, flash.end()));
}

// The second '1' of a doubled acknowledge, a millisecond late, counts for no frame.
TEST(WineTest, ALateSecondAcknowledgeCountsForNoFrame) {
  Rig rig(Launch::Wine);
  sim::BoardConfig config;
  config.faults.doubleAckAtFrame = 5;
  config.faults.doubledAckGapUs = 1000;
  config.line.programTimeUs = 4000;
  sim::Board& board = board_on_com3(rig, config);
  std::vector<std::uint8_t> image = sim::sample_rom(40000);
  RunResult result = rig.flash(image);
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(sim::check_flash(board.flash(), image).problem, "");
  EXPECT_TRUE(board.snapshot().errors.empty()) << board.snapshot().errors.front();
}

// --quick on a top-boot chip whose table lists its boot region first: the image's sectors alone
// are erased, the banks below keep their bytes, and the verify passes.
TEST(WineTest, QuickErasesOnlyTheImagesSectors) {
  Rig rig(Launch::Wine);
  sim::BoardConfig config;
  config.cartridge.sectors = sim::SectorLayout::TopBoot;
  sim::Board& board = board_on_com3(rig, config);
  const std::vector<std::uint8_t> before = board.flash();
  std::vector<std::uint8_t> image = sim::sample_rom(65536 + 5000);
  RunResult result = rig.flash(image, {{"--quick", "--verify"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("\nErasing the 9 sectors under the image (128 KiB)\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\nVerified: the cartridge holds the image, byte for byte.\n"), std::string::npos);
  std::vector<std::uint8_t> after = board.flash();
  const std::size_t start = 126 * 65536;
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + start, after.begin())) << "the banks below kept";
  EXPECT_TRUE(std::equal(image.begin(), image.end(), after.begin() + start));
  EXPECT_EQ(board.snapshot().chipErases, 0);
}

// --quick under wine on a chip whose table lies (PRI 1.0's boot location 0 on a top-boot chip):
// the read-back before any frame finds old bytes, and the whole chip is erased instead.
TEST(WineTest, QuickCatchesATableThatMisleadsBeforeAnyFrame) {
  Rig rig(Launch::Wine);
  sim::BoardConfig config;
  config.cartridge.sectors = sim::SectorLayout::TopBootUnmarked;
  sim::Board& board = board_on_com3(rig, config);
  std::vector<std::uint8_t> image = sim::sample_rom(2 * 65536);
  RunResult result = rig.flash(image, {{"--quick"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("the chip's CFI table does not match it: the whole chip is erased instead.\nErasing Flash"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(sim::check_flash(board.flash(), image).problem, "");
  EXPECT_EQ(board.snapshot().chipErases, 1);
}

// --quick --verify under wine on a chip that erases 128 KiB where its table says 64 KiB: the bank
// below the image, erased with the image's first sector, is written back, and the verify passes.
TEST(WineTest, QuickWritesBackTheBankAnEraseTookBelowTheImage) {
  Rig rig(Launch::Wine);
  sim::BoardConfig config;
  config.cartridge.sectors = sim::SectorLayout::ChipWiderThanTable;
  sim::Board& board = board_on_com3(rig, config);
  const std::vector<std::uint8_t> before = board.flash();
  std::vector<std::uint8_t> image = sim::sample_rom(3 * 65536);
  RunResult result = rig.flash(image, {{"--quick", "--verify"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("the 64 KiB below the image were erased with its first sector, and are written back as "
                            "they were.\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("\nVerified: the cartridge holds the image, byte for byte.\n"), std::string::npos);
  const std::size_t start = 125 * 65536;
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + start, board.flash().begin())) << "the banks below kept";
  EXPECT_EQ(board.snapshot().chipErases, 0);
}

// Under wine, the check after --quick's erase behind a 16 ms latency timer says what its rest
// takes instead of sitting silent after a finished bar.
TEST(WineTest, TheEraseCheckBehindALatencyTimerSaysItsTime) {
  Rig rig(Launch::Wine);
  sim::BoardConfig config;
  config.line.latencyTimerUs = 16000;
  board_on_com3(rig, config);
  std::vector<std::uint8_t> image(512 * 1024, 0xFF);
  const std::vector<std::uint8_t> code = sim::sample_rom(4096, 3);
  std::copy(code.begin(), code.end(), image.begin());
  RunOptions options{{"--quick"}};
  options.deadlineSeconds = 120;
  RunResult result = rig.flash(image, options);
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("\nReading the flash back around the erase: the rest takes about "), std::string::npos)
      << result.out;
}

// Under wine, --quick on a board that misses an address command after a gap fails with where.
TEST(WineTest, QuickFindsFramesAMissedAddressCommandPlacedElsewhere) {
  Rig rig(Launch::Wine);
  sim::BoardConfig config;
  config.faults.ignoreEveryNthAddress = 9;
  sim::Board& board = board_on_com3(rig, config);
  std::vector<std::uint8_t> image = sim::sample_rom(2 * 65536, 5);
  for (std::size_t gap = 0; gap < 20; ++gap) {
    std::fill(image.begin() + static_cast<std::ptrdiff_t>(gap * 6000 + 640),
              image.begin() + static_cast<std::ptrdiff_t>(gap * 6000 + 640 + 256), 0xFF);
  }
  RunResult result = rig.flash(image, {{"--quick"}});
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_NE(result.out.find("the board missed an address command"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Run the update again (--update)"), std::string::npos) << result.out;
  EXPECT_FALSE(board.snapshot().powered);
}

// --no-wait under wine: with standard input open and nothing typed, the run ends by itself, on
// pipes and in the console wine makes of a terminal, which lists this program alone as a window
// opened for it would; --info there, which waits in such a window, ends at once too.
TEST(WineTest, NoWaitEndsTheRunByItself) {
  Rig rig(Launch::Wine);
  board_on_com3(rig);
  rig.write_file("other.ws", sim::sample_rom(65536));
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "in a console" : "on pipes");
    RunOptions options{{"--no-wait"}};
    options.closeInput = false;
    options.outputIsTerminal = terminal;
    options.deadlineSeconds = 90;
    RunResult result = rig.flash(sim::sample_rom(65536), options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_NE(result.out.find("Completed."), std::string::npos) << result.out;
    RunOptions info{{"--no-wait", "--info", "other.ws"}};
    info.closeInput = false;
    info.outputIsTerminal = terminal;
    info.deadlineSeconds = 60;
    RunResult shown = rig.run(info);
    EXPECT_FALSE(shown.timedOut);
    EXPECT_EQ(shown.exitCode, 0) << shown.out;
  }
}

// -q under wine: the ending's words alone, in the console's text.
TEST(WineTest, AQuietRunSaysOnlyItsEnding) {
  Rig rig(Launch::Wine);
  sim::Board& board = board_on_com3(rig);
  std::vector<std::uint8_t> image = sim::sample_rom(65536);
  RunOptions options{{"-q", "--no-wait"}};
  options.closeInput = false;
  options.deadlineSeconds = 90;
  RunResult result = rig.flash(image, options);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("Completed."), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("Connected"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("[#"), std::string::npos) << result.out;
  EXPECT_EQ(sim::check_flash(board.flash(), image).problem, "");
}

// --repeat under wine: two cartridges on one connection, then the tally.
TEST(WineTest, RepeatWritesOneCartridgeAfterAnother) {
  Rig rig(Launch::Wine);
  sim::BoardConfig config;
  config.swappedIn = {sim::CartridgeConfig{}};
  sim::Board& board = board_on_com3(rig, config);
  std::vector<std::uint8_t> image = sim::sample_rom(65536);
  RunOptions options{{"--repeat"}};
  options.input = "\nq\n";
  RunResult result = rig.flash(image, options);
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("\n\nCartridge 2 done in "), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\n2 cartridges written, 0 failed.\n"), std::string::npos) << result.out;
  ASSERT_EQ(board.removed_flashes().size(), 1u);
  EXPECT_EQ(sim::check_flash(board.removed_flashes()[0], image).problem, "");
  EXPECT_EQ(sim::check_flash(board.flash(), image).problem, "");
}

// --repeat under wine: a new build copied over the ROM between cartridges stops the run before
// the next one. (Ctrl-C in the middle of a later cartridge is tested on Linux: under wine the rig's
// SIGINT no longer reaches the console handler once the program has read its input pipe.)
TEST(WineTest, RepeatStopsForAChangedRom) {
  Rig rig(Launch::Wine);
  sim::BoardConfig config;
  config.swappedIn = {sim::CartridgeConfig{}};
  sim::Board& board = board_on_com3(rig, config);
  e2e::TypedInput input;
  RunOptions options{{"--repeat"}};
  options.inputFd = input.fd();
  options.deadlineSeconds = 120;
  bool changed = false;
  options.whileRunning = [&](const std::string& out) {
    if (changed || out.find("Cartridge 1 done in ") == std::string::npos) return;
    rig.write_file("game.ws", sim::sample_rom(2 * 65536, 7));
    changed = true;
    input.type("\n");
  };
  RunResult result = rig.flash(sim::sample_rom(65536), options);
  ASSERT_TRUE(changed);
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_NE(result.out.find("The ROM file has changed since the run began: stopping before cartridge 2."),
            std::string::npos)
      << result.out;
  EXPECT_EQ(board.removed_flashes().size(), 1u);
}

// The LED-array board under --repeat: each cartridge's writing lights the array from its first LED.
TEST(WineTest, RepeatOnTheLedArrayShowsEachCartridgeFromItsFirstStep) {
  Rig rig(Launch::Wine);
  sim::BoardConfig config;
  config.identity.pcb = 90;
  sim::Board& board = board_on_com3(rig, config);
  RunOptions options{{"--repeat"}};
  options.input = "\nq\n";
  RunResult result = rig.flash(sim::sample_rom(65536), options);
  EXPECT_EQ(result.exitCode, 0) << result.out;
  std::vector<test::Unit> bitmaps = test::units_starting(board, protocol::kLedBitmap);
  ASSERT_EQ(bitmaps.size(), 2u * 29u) << result.out;
  EXPECT_EQ(std::string(bitmaps[29].begin(), bitmaps[29].end() - 1), "L1");
}

// The C runtime's option reader takes the forms people type, under Windows too.
TEST(WineTest, OptionsInAnyOrderWithTheirValuesJoined) {
  Rig rig(Launch::Wine);
  sim::Board& board = rig.add_board(34, e2e::for_launch(Launch::Wine));
  std::vector<std::uint8_t> image = sim::sample_rom(65536);
  RunResult result = rig.flash(image, {{"--verify", "--port=COM34", "--quick"}});
  EXPECT_EQ(result.exitCode, 0) << result.err << result.out;
  EXPECT_NE(result.out.find("Connected on COM34 at 1.7M Baud\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Verified: the cartridge holds the image, byte for byte."), std::string::npos);
  RunOptions refused{{"--read", "out.bin", "1.5M"}};
  refused.closeInput = false;
  refused.deadlineSeconds = 60;
  RunResult size = rig.run(refused);
  EXPECT_EQ(size.exitCode, 2);
  EXPECT_EQ(size.err.rfind("ws-flasher: 1.5M: not a size to read; ", 0), 0u) << size.err;
  (void)board;
}

// The text of a terminal without its control sequences (ESC [ ... and a letter).
std::string without_escapes(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1B' && i + 1 < text.size() && text[i + 1] == '[') {
      i += 2;
      while (i < text.size() && !(text[i] >= '@' && text[i] <= '~')) ++i;
      continue;
    }
    plain += text[i];
  }
  return plain;
}

// On a console (wine makes one of the terminal the program runs on), names in any script show as
// written: through WriteConsoleW, where the C runtime's own writes turned them into mojibake.
// (Wine's terminal console shows a character past U+FFFF as two replacement characters whatever
// the program writes, so this name keeps to the 16-bit plane.)
TEST(WineTest, AConsoleShowsNamesInAnyScriptAsWritten) {
  Rig rig(Launch::Wine);
  const std::string name = "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0-\xD0\x98\xD0\xB3\xD1\x80\xD0\xB0-\xC3\xA9t\xC3\xA9.ws";
  rig.write_file(name, sim::sample_rom(1 << 17));
  RunOptions options{{"--info", name}};
  options.outputIsTerminal = true;
  RunResult result = rig.run(options);
  EXPECT_EQ(result.exitCode, 0) << result.out;
  std::string shown = without_escapes(result.out);
  EXPECT_NE(shown.find("File: " + name + "\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\nCRC32: "), std::string::npos) << shown;
}

// --format json under wine: a Japanese file name goes into the document as it is, and the
// document parses; a port list with no port is an empty array.
TEST(WineTest, JsonDocumentsCarryJapaneseNamesAsTheyAre) {
  Rig rig(Launch::Wine);
  const std::string name = "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.ws";
  rig.write_file(name, sim::sample_rom(1 << 17));
  RunResult prose = rig.run({{"--info", name}});
  RunResult result = rig.run({{"--format", "json", "--info", name}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  nlohmann::json images = nlohmann::json::parse(result.out, nullptr, false);
  ASSERT_FALSE(images.is_discarded()) << result.out;
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].at("file"), name);
  EXPECT_NE(prose.out.find("CRC32: " + images[0].at("crc32").get<std::string>() + "\n"), std::string::npos) << prose.out;
  RunResult ports = rig.run({{"--list-ports", "--format", "json"}});
  nlohmann::json list = nlohmann::json::parse(ports.out, nullptr, false);
  ASSERT_FALSE(list.is_discarded()) << ports.out;
  EXPECT_TRUE(list.is_array());
}

// A DAT's Japanese titles under wine: read from a folder named in any script, and shown right in
// the console as file names are.
TEST(WineTest, ADatsJapaneseTitleShowsInTheConsoleAsWritten) {
  Rig rig(Launch::Wine);
  const std::string title = "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0";
  rig.write_file(title + ".ws", sim::sample_rom(1 << 17));
  RunResult info = rig.run({{"--info", title + ".ws"}});
  const std::size_t at = info.out.find("SHA-1: ");
  ASSERT_NE(at, std::string::npos) << info.out;
  const std::string sha1 = info.out.substr(at + 7, 40);
  ASSERT_EQ(::mkdir(rig.dir().file("dat-" + title).c_str(), 0700), 0);
  const std::string dat = "<datafile><header><name>WonderSwan</name></header><game name=\"" + title +
                          " (Japan)\"><rom name=\"" + title + ".ws\" size=\"131072\" sha1=\"" + sha1 +
                          "\"/></game></datafile>\n";
  rig.write_file("dat-" + title + "/wonderswan.xml", std::vector<std::uint8_t>(dat.begin(), dat.end()));
  RunOptions options{{"--dat", "dat-" + title, "--info", title + ".ws"}};
  options.outputIsTerminal = true;
  RunResult result = rig.run(options);
  EXPECT_EQ(result.exitCode, 0) << result.out;
  const std::string shown = without_escapes(result.out);
  EXPECT_NE(shown.find("Known dump: \"" + title + " (Japan)\" (" + title + ".ws), in WonderSwan\n"), std::string::npos)
      << shown;
}

// A bank bit that does not reach the cartridge, as the Windows program diagnoses it.
TEST(WineTest, ADeadBankBitIsNamedAfterTheFailedVerify) {
  Rig rig(Launch::Wine);
  sim::BoardConfig config;
  config.cartridge.deadBankBits = 0x20;
  board_on_com3(rig, config);
  rig.write_file("game.ws", sim::sample_rom(2 * 65536));
  RunResult result = rig.run({{"--verify", "game.ws"}});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.out.find("Bank bit 5 (0x20) seems not to reach the cartridge: banks 94 and 95 read what was written "
                            "to banks 126 and 127.\n"),
            std::string::npos)
      << result.out;
}

// What a terminal shows after the output of wine's console, which draws its own screen with
// cursor moves: the rows, their trailing blanks dropped.
std::vector<std::string> rendered_screen(const std::string& out, int columns) {
  std::vector<std::string> rows(1);
  std::size_t row = 0;
  std::size_t column = 0;
  bool wrapPending = false;  // the last column written: the next character starts the next row
  auto put = [&](char c) {
    if (wrapPending) {
      wrapPending = false;
      column = 0;
      if (rows.size() <= ++row) rows.resize(row + 1);
    }
    if (rows[row].size() <= column) rows[row].resize(column + 1, ' ');
    rows[row][column] = c;
    if (++column >= static_cast<std::size_t>(columns)) {
      column = static_cast<std::size_t>(columns) - 1;
      wrapPending = true;
    }
  };
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (c == '\x1B' && i + 1 < out.size() && out[i + 1] == ']') {  // a title: up to BEL or ST
      while (i < out.size() && out[i] != '\x07' && !(out[i] == '\\' && out[i - 1] == '\x1B')) ++i;
      continue;
    }
    if (c == '\x1B' && i + 1 < out.size() && out[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < out.size() && !(out[end] >= '@' && out[end] <= '~')) ++end;
      if (end >= out.size()) break;
      const std::string params = out.substr(i + 2, end - i - 2);
      const char final = out[end];
      wrapPending = false;
      int a = 0;
      int b = 0;
      std::sscanf(params.c_str(), "%d;%d", &a, &b);
      if (final == 'H') {
        row = static_cast<std::size_t>(a > 0 ? a - 1 : 0);
        column = static_cast<std::size_t>(b > 0 ? b - 1 : 0);
        if (rows.size() <= row) rows.resize(row + 1);
      } else if (final == 'K' && a == 0 && rows[row].size() > column) {
        rows[row].resize(column);
      } else if (final == 'C') {
        column += static_cast<std::size_t>(a > 0 ? a : 1);
      } else if (final == 'D') {
        const std::size_t back = static_cast<std::size_t>(a > 0 ? a : 1);
        column = column > back ? column - back : 0;
      } else if (final == 'J' && a == 2) {
        rows.assign(rows.size(), "");
      }
      i = end;
      continue;
    }
    if (c == '\r') {
      column = 0;
      wrapPending = false;
    } else if (c == '\n') {
      column = 0;
      wrapPending = false;
      if (rows.size() <= ++row) rows.resize(row + 1);
    } else if (c == '\b') {
      column = column > 0 && !wrapPending ? column - 1 : column;
      wrapPending = false;
    } else if (static_cast<unsigned char>(c) >= ' ') {
      put(c);
    }
  }
  for (std::string& line : rows) line.erase(line.find_last_not_of(' ') + 1);
  return rows;
}

// In an 80-column console the read pass's status is shortened or dropped to stay on its line:
// the bar ends whole, with no piece of it or of the status left on a line of its own.
TEST(WineTest, TheReadBarInAnEightyColumnConsoleEndsWhole) {
  Rig rig(Launch::Wine);
  e2e::board_holding_game_answering_late(rig, 3, 900, Launch::Wine);
  RunOptions options{{"--compare", "game.ws"}};
  options.outputIsTerminal = true;
  options.terminalColumns = 80;
  RunResult result = rig.run(options);
  ASSERT_EQ(result.exitCode, 0) << without_escapes(result.out);
  const std::vector<std::string> rows = rendered_screen(result.out, 80);
  std::string shown;
  for (const std::string& line : rows) shown += line + "\n";
  e2e::expect_bar_ends_whole(rows, shown);
  // The pass runs far slower than the 2 s it told: the rest is told again, once.
  EXPECT_EQ(count_of(without_escapes(result.out), "At the pace so far, the rest takes about "), 1u) << shown;
}

TEST(WineTest, ListPortsShowsTheBoardsOnTheirComPorts) {
  Rig rig(Launch::Wine);
  board_on_com3(rig);
  sim::BoardConfig config;
  config.identity.firmware = 12;
  rig.add_board(5, e2e::for_launch(Launch::Wine, config));
  ASSERT_EQ(com_links_kept_in(rig.port_dir()), "") << "no port outside the test's may be probed";
  RunResult result = rig.run({{"--list-ports"}});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("Serial ports, each probed as the board is looked for:\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\nCOM3  Korvane RW, PCB 5 (v1.4), firmware 9\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\nCOM5  Korvane RW, PCB 5 (v1.4), firmware 12\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\nCOM34  "), std::string::npos) << "a port past COM30 is listed: " << result.out;
  EXPECT_EQ(result.out.find("\nCOM34  Korvane"), std::string::npos);
  EXPECT_FALSE(rig.exists("config.ini"));
  // A shortcut that ends in --list-ports, with a ROM dropped on it: refused, the ROM kept.
  std::vector<std::uint8_t> image = sim::sample_rom(65536);
  rig.write_file("game.ws", image);
  RunOptions dropped{{"--list-ports", "game.ws"}};
  dropped.closeInput = false;
  dropped.deadlineSeconds = 60;
  RunResult refused = rig.run(dropped);
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_EQ(refused.err, "ws-flasher: one argument too many: game.ws. See ws-flasher --help.\n");
  EXPECT_EQ(rig.read_file("game.ws"), std::string(image.begin(), image.end()));
}

// The Windows program gives a port that is not the board its own settings back, as wine carries
// them to the device: after the list's probe and after a named port where no board answered. A
// DCB holds the line's rate and framing, not a terminal's echo, so the rate is what shows.
TEST(WineTest, PortsThatAreNotTheBoardKeepTheirOwnSettings) {
  Rig rig(Launch::Wine);
  board_on_com3(rig);
  rig.write_file("game.ws", sim::sample_rom(65536));
  e2e::SilentPort silent(rig, 7);
  const std::vector<std::string> runs[] = {{"--list-ports"}, {"-p", "COM7", "game.ws"}};
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args[0]);
    ASSERT_TRUE(silent.set_own_settings());
    ASSERT_EQ(com_links_kept_in(rig.port_dir()), "");
    RunOptions options{args};
    options.deadlineSeconds = 120;
    RunResult result = rig.run(options);
    EXPECT_EQ(result.exitCode, args[0] == "-p" ? 1 : 0) << result.out;
    EXPECT_EQ(silent.settings_problem(true), "");
  }
}

TEST(WineTest, APortNamedByASerialNumberNoAdapterHasIsRefusedInOneLine) {
  Rig rig(Launch::Wine);
  sim::Board& board = board_on_com3(rig);
  rig.write_file("game.ws", sim::sample_rom(65536));
  ASSERT_EQ(com_links_kept_in(rig.port_dir()), "");
  RunResult result = rig.run({{"-p", "usb:A50285BI", "game.ws"}});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.out.find("No USB serial adapter has the serial number \"A50285BI\" (named by --port): no adapter "
                            "with a serial number was found (--list-ports lists the ports).\n"),
            std::string::npos)
      << result.out;
  EXPECT_TRUE(board.log().empty());
}

// Acknowledges held by a latency timer: the Windows program names the adapter's setting.
TEST(WineTest, ASlowAdapterIsToldWhereItsLatencyTimerIsSet) {
  Rig rig(Launch::Wine);
  sim::BoardConfig config;
  config.line.latencyTimerUs = 16000;
  config.line.programTimeUs = 2000;
  board_on_com3(rig, config);
  rig.write_file("game.ws", sim::sample_rom(20 * 1024));
  RunResult result = rig.run({{"--quick", "game.ws"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(count_of(result.out, "In Device Manager, open Ports (COM & LPT), the board's port, Properties, Port "
                                 "Settings, Advanced, and set Latency Timer to 1 ms.\nAt this pace the rest takes about "),
            1u)
      << result.out;
}

}  // namespace
