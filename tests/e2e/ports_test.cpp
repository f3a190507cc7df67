// The board's USB adapter as users meet it, end to end: --list-ports, -p usb:SERIAL, the advice
// for an adapter whose latency timer holds the answers, the revised time of a slow pass, and the
// bar's status in an 80-column terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "board/protocol.h"
#include "cartridge/geometry.h"
#include "rig.h"

namespace {

using e2e::count_of;
using e2e::Rig;
using e2e::RunOptions;
using e2e::RunResult;
using e2e::SilentPort;

sim::UsbIdentity adapter(const std::string& serial) {
  sim::UsbIdentity usb;
  usb.serial = serial;
  return usb;
}

// Every port the tool opens and does not keep gets its own settings back: the list's probe, the
// scan's, the saved port's where the board is no longer, and a named port where no board
// answered; and at once, not only when the program ends: while the cartridge is written, the
// other device's port is its own again.
TEST(ListPortsTest, PortsThatAreNotTheBoardKeepTheirOwnSettings) {
  Rig rig;
  rig.add_board(3);
  rig.write_file("game.ws", sim::sample_rom(65536));
  SilentPort silent(rig, 1);
  struct Case {
    std::vector<std::string> args;
    const char* savedPort;  // config.ini's port; nullptr: none
    int exitCode;
  };
  const Case cases[] = {
      {{"--list-ports"}, nullptr, 0},
      {{"game.ws"}, nullptr, 0},
      {{"game.ws"}, "1\n1000000\n1\n", 0},
      {{"-p", "COM1", "game.ws"}, nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.savedPort != nullptr ? " (saved port)" : ""));
    ASSERT_TRUE(silent.set_own_settings());
    std::remove(rig.dir().file("config.ini").c_str());
    if (c.savedPort != nullptr) {
      rig.write_file("config.ini", std::vector<std::uint8_t>(c.savedPort, c.savedPort + std::strlen(c.savedPort)));
    }
    RunOptions options{c.args};
    std::string duringWriting = "not seen";
    options.whileRunning = [&](const std::string& out) {
      if (duringWriting == "not seen" && out.find("Writing to ROM") != std::string::npos) {
        duringWriting = silent.settings_problem();
      }
    };
    RunResult result = rig.run(options);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.out;
    EXPECT_EQ(silent.settings_problem(), "");
    if (c.exitCode == 0 && c.args[0] == "game.ws") EXPECT_EQ(duringWriting, "");
  }
}

TEST(ListPortsTest, TwoBoardsAndAPortWithNoneEachWithWhatAnswered) {
  Rig rig;
  rig.add_board(3);
  sim::BoardConfig config;
  config.identity.firmware = 12;
  rig.add_board(31, config);
  rig.show_as_usb(3, adapter("A50285BI"));
  SilentPort silent(rig, 7);
  RunResult result = rig.run({{"--list-ports"}});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "") << "no settings file is read";
  EXPECT_EQ(result.out,
            "Serial ports, each probed as the board is looked for:\n"
            "COM3  device " + rig.port_path(3) + "\n"
            "COM3  USB 0403:6001, FTDI, FT232R USB UART\n"
            "COM3  serial number A50285BI: -p usb:A50285BI\n"
            "COM3  Korvane RW, PCB 5 (v1.4), firmware 9\n"
            "COM7  device " + rig.port_path(7) + "\n"
            "COM7  no board answered\n"
            "COM31  device " + rig.port_path(31) + "\n"
            "COM31  Korvane RW, PCB 5 (v1.4), firmware 12\n"
            "A port is named by its USB adapter's serial number with -p usb:SERIAL (or\n"
            "KORVANE_PORT=usb:SERIAL), wherever the adapter is plugged in.\n");
  EXPECT_FALSE(rig.exists("config.ini")) << "nor written";
}

TEST(ListPortsTest, APortHeldByAnotherProgramIsNotForced) {
  Rig rig;
  rig.add_board(3);
  // Another program holds the port as the tool would: an exclusive lock on the device.
  int held = ::open(rig.port_path(3).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  RunResult result = rig.run({{"--list-ports"}});
  ::close(held);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "Serial ports, each probed as the board is looked for:\nCOM3  device " + rig.port_path(3) +
                            "\nCOM3  not opened: in use by another program\n");
}

TEST(ListPortsTest, CtrlCWhileAPortIsProbedSaysTheListIsNotWhole) {
  Rig rig;
  rig.add_board(3);
  SilentPort silent(rig, 7);
  RunOptions options{{"--list-ports"}};
  // The port's names come before its probe, which waits for an answer that never comes.
  options.interruptWhen = "COM7  device";
  RunResult result = rig.run(options);
  EXPECT_EQ(result.exitCode, 130) << result.out;
  EXPECT_NE(result.out.find("\nInterrupted: the list of ports is not whole.\n"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("no board answered"), std::string::npos);
}

// A board unplugged before the list, and one unplugged as its probe begins: each gets its line,
// the boards after them are still probed, and the list ends as a list does.
TEST(ListPortsTest, BoardsUnpluggedBeforeAndDuringTheListAreLinesOfTheirOwn) {
  Rig rig;
  rig.add_board(3);
  rig.add_board(4);
  rig.add_board(5);
  rig.unplug(3);
  RunOptions options{{"--list-ports"}};
  bool unplugged = false;
  options.whileRunning = [&](const std::string& out) {
    if (!unplugged && out.find("COM4  device") != std::string::npos) {
      rig.unplug(4);
      unplugged = true;
    }
  };
  RunResult result = rig.run(options);
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("\nCOM3  not opened: "), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\nCOM4  "), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\nCOM5  Korvane RW, PCB 5 (v1.4), firmware 9\n"),
            std::string::npos)
      << result.out;
}

// A shortcut that ends in --list-ports, with a ROM dropped on it: refused, no port opened.
TEST(ListPortsTest, AShortcutThatEndsInTheOptionRefusesADroppedRom) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  std::vector<std::uint8_t> image = sim::sample_rom(65536);
  rig.write_file("game.ws", image);
  RunResult result = rig.run({{"--list-ports", "game.ws"}});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.err, "ws-flasher: one argument too many: game.ws. See ws-flasher --help.\n");
  EXPECT_TRUE(board.log().empty());
  EXPECT_EQ(rig.read_file("game.ws"), std::string(image.begin(), image.end()));
}

TEST(ListPortsTest, NoPortAtAll) {
  Rig rig;
  RunResult result = rig.run({{"--list-ports"}});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "No serial port found.\n");
}

TEST(UsbSerialTest, APortNamedByItsAdaptersSerialNumberWhereverItIsPlugged) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> environment;
    int exitCode;
    std::string said;
  };
  const std::vector<Case> cases = {
      // The port found goes by the name the system gives it, not the device the tool opens.
      {"found, by -p", {"-p", "usb:B7", "--compare", "game.ws"}, {}, 0, "Connected on COM5 at 1.7M Baud\n"},
      {"found, by KORVANE_PORT", {"--compare", "game.ws"}, {"KORVANE_PORT=usb:b7"}, 0,
       "Connected on COM5 at 1.7M Baud\n"},
      {"found, with no board behind it", {"-p", "usb:QUIET", "game.ws"}, {}, 1,
       "No board answered on the port \"COM6\" (found by its USB serial number QUIET).\n"},
      {"not found", {"-p", "usb:C9", "game.ws"}, {}, 1,
       "No USB serial adapter has the serial number \"C9\" (named by --port): found A50285BI on COM3, B7 on COM5, "
       "QUIET on COM6, SAME on COM8, SAME on COM9.\n"},
      {"found twice", {"-p", "usb:SAME", "game.ws"}, {}, 1,
       "2 ports have a USB serial adapter with the serial number \"SAME\" (named by --port): SAME on COM8, SAME on "
       "COM9. Name the port itself instead.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    std::vector<std::uint8_t> image = sim::sample_rom(65536);
    sim::BoardConfig config;
    config.cartridge.startImage = image;
    rig.add_board(3, config);
    sim::Board& board = rig.add_board(5, config);
    rig.add_board(8, config);
    rig.add_board(9, config);
    rig.show_as_usb(3, adapter("A50285BI"));
    rig.show_as_usb(5, adapter("B7"));
    rig.show_as_usb(8, adapter("SAME"));
    rig.show_as_usb(9, adapter("SAME"));
    SilentPort quiet(rig, 6);
    rig.show_as_usb(6, adapter("QUIET"));
    rig.write_file("game.ws", image);
    RunOptions options{c.args};
    options.environment = c.environment;
    RunResult result = rig.run(options);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.out;
    EXPECT_NE(result.out.find(c.said), std::string::npos) << result.out;
    EXPECT_EQ(board.log().empty(), c.exitCode != 0) << "only the port found is opened";
    EXPECT_FALSE(rig.exists("config.ini"));
  }
}

// A 20 KiB build over an erased cartridge with --quick: 320 frames sent, and a verdict at 256.
// Its first bank is padding, so that the image starts at an even bank and no erase block reaches
// below it: the run's time is the frames'.
std::vector<std::uint8_t> small_build() {
  std::vector<std::uint8_t> image(cart::kBankSize, 0xFF);
  const std::vector<std::uint8_t> code = sim::sample_rom(20 * 1024);
  image.insert(image.end(), code.begin(), code.end());
  return image;
}

// A board at COM3 that programs a frame in 2 ms, behind an adapter with a 16 ms latency timer.
void board_behind_a_latency_timer(Rig& rig) {
  sim::BoardConfig config;
  config.line.latencyTimerUs = 16000;
  config.line.programTimeUs = 2000;
  rig.add_board(3, config);
}

TEST(SlowAdapterTest, AcknowledgesHeldByALatencyTimerAreToldOnceWithTheFix) {
  Rig rig;
  board_behind_a_latency_timer(rig);
  rig.show_as_usb(3, adapter("A50285BI"));
  RunOptions options{{"-p", "COM3", "--quick"}};
  RunResult result = rig.flash(small_build(), options);
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(count_of(result.out, "its USB serial adapter holds them until its latency timer runs out"), 1u)
      << result.out;
  // A pseudo-terminal refuses the request for low latency: the fix is the adapter's sysfs file.
  EXPECT_NE(result.out.find("and its driver refused the tool's request for low latency. As root: echo 1 > " +
                            rig.sysfs() + "/class/tty/COM3/device/latency_timer\nAt this pace the rest takes about "),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("\nCompleted.\n"), std::string::npos);
}

TEST(SlowAdapterTest, AnAdapterWithNoTimerFileIsToldTheFixInWords) {
  Rig rig;
  board_behind_a_latency_timer(rig);
  RunOptions options{{"-p", "COM3", "--quick"}};
  options.interruptWhen = "At this pace the rest takes about";  // the rest of the writing is the case above's
  RunResult result = rig.flash(small_build(), options);
  EXPECT_NE(result.out.find("holds them until its latency timer runs out. Set the adapter's latency timer to 1 ms.\n"
                            "At this pace the rest takes about "),
            std::string::npos)
      << result.out;
}

// A 512 KiB build of padding behind a latency timer: the check of the erased range reads 256
// blocks, 4 s at 16 ms each, after a finished bar. It says what its rest takes rather than sit
// silent, and the writing of the few frames follows.
TEST(SlowAdapterTest, TheEraseCheckBehindALatencyTimerIsNotSilent) {
  Rig rig;
  board_behind_a_latency_timer(rig);
  std::vector<std::uint8_t> image(512 * 1024, 0xFF);
  const std::vector<std::uint8_t> code = sim::sample_rom(4096, 3);
  std::copy(code.begin(), code.end(), image.begin());
  std::copy(code.end() - 16, code.end(), image.end() - 16);
  RunResult result = rig.flash(image, RunOptions{{"-p", "COM3", "--quick"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  const std::size_t line = result.out.find("\nReading the flash back around the erase: the rest takes about ");
  ASSERT_NE(line, std::string::npos) << result.out;
  EXPECT_LT(result.out.find("Erasing the 8 sectors under the image"), line);
  EXPECT_LT(line, result.out.find("Writing to ROM"));
  EXPECT_NE(result.out.find("\nCompleted.\n"), std::string::npos);
}

TEST(SlowAdapterTest, ABoardSteadyAtAFewMillisecondsIsNotTold) {
  Rig rig;
  sim::BoardConfig config;
  config.line.programTimeUs = 2000;
  rig.add_board(3, config);
  RunResult result = rig.flash(sim::sample_rom(64 * 1024), RunOptions{{"-p", "COM3", "--quick"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(result.out.find("latency"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("At the pace so far"), std::string::npos) << result.out;
}

TEST(SlowPassTest, ALinkThatSplitsItsAnswersGetsOneRevisedTime) {
  Rig rig;
  // 62 bytes and, 3 ms later, the last 2: a link that splits its answers.
  e2e::board_holding_game_answering_late(rig, 3, 3000);
  RunOptions options{{"-p", "COM3", "--compare", "game.ws"}};
  // The revision is what this case is about: the rest of the pass need not be waited out.
  options.interruptWhen = "At the pace so far";
  RunResult result = rig.run(options);
  EXPECT_NE(result.out.find("This takes about 2 s.\n"), std::string::npos) << result.out;
  EXPECT_EQ(count_of(result.out, "\nAt the pace so far, the rest takes about "), 1u) << result.out;
  EXPECT_NE(result.out.find(" s.\n["), std::string::npos) << "the bar goes on on a line of its own";
}

// Runs a shell command in a detached tmux session of the given width, and returns the screen
// once the command has printed its exit status (and every screen before it in seen); "" without
// tmux.
std::string screen_in_tmux(const Rig& rig, const std::string& command, int columns, std::vector<std::string>* seen) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) return "";
  const std::string socket = rig.dir().file("tmux.sock");
  const std::string tmux = "tmux -f /dev/null -S '" + socket + "' ";
  const std::string start = tmux + "new-session -d -x " + std::to_string(columns) + " -y 50 \"" + command +
                            "; echo EXIT=$?; sleep 120\"";
  if (std::system(start.c_str()) != 0) return "";
  std::string screen;
  for (int tries = 0; tries < 1200 && screen.find("EXIT=") == std::string::npos; ++tries) {
    usleep(50000);
    if (!screen.empty()) seen->push_back(screen);
    screen.clear();
    std::FILE* capture = popen((tmux + "capture-pane -p").c_str(), "r");
    if (capture == nullptr) break;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, capture)) > 0) screen.append(chunk, n);
    pclose(capture);
  }
  std::system((tmux + "kill-server 2>/dev/null").c_str());
  return screen;
}

// Each line of a screen, its trailing blanks dropped.
std::vector<std::string> screen_lines(const std::string& screen) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < screen.size()) {
    std::size_t end = screen.find('\n', start);
    if (end == std::string::npos) end = screen.size();
    std::string line = screen.substr(start, end - start);
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

TEST(NarrowTerminalTest, TheReadBarInEightyColumnsOfTmuxEndsWhole) {
  Rig rig;
  // Answers a little late, below what counts as a split: the pass runs long enough for its status.
  e2e::board_holding_game_answering_late(rig, 3, 900);
  const std::string command = "cd '" + rig.dir().path() + "' && KORVANE_PORT_DIR='" + rig.port_path(3).substr(0, rig.port_path(3).rfind('/')) +
                              "' KORVANE_SYSFS='" + rig.sysfs() + "' " WS_FLASHER_BIN " -p COM3 --compare game.ws </dev/null";
  std::vector<std::string> seen;
  const std::string screen = screen_in_tmux(rig, command, 80, &seen);
  if (screen.empty()) GTEST_SKIP() << "no tmux";
  ASSERT_NE(screen.find("EXIT=0"), std::string::npos) << screen;
  const std::vector<std::string> lines = screen_lines(screen);
  e2e::expect_bar_ends_whole(lines, screen);
  // While the pass runs, its status stays clear of the last column too.
  bool statusSeen = false;
  for (const std::string& earlier : seen) {
    for (const std::string& line : screen_lines(earlier)) {
      if (line.rfind("[#", 0) != 0) continue;
      statusSeen = statusSeen || line.find(" left") != std::string::npos;
      EXPECT_LT(line.size(), 80u) << "the status reached the last column: " << line;
    }
  }
  EXPECT_TRUE(statusSeen) << "the status is shown while it fits";
}

TEST(NarrowTerminalTest, TheStatusShowsInTheRoomAnEightyColumnTerminalLeaves) {
  Rig rig;
  e2e::board_holding_game_answering_late(rig, 3, 900);
  RunOptions options{{"-p", "COM3", "--compare", "game.ws"}};
  options.outputIsTerminal = true;
  options.terminalColumns = 80;
  RunResult result = rig.run(options);
  ASSERT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find(" left"), std::string::npos) << "the status is shown while it fits";
  // What a terminal of 80 columns shows: no character ever reaches the last column.
  int column = 0;
  int widest = 0;
  const std::size_t bar = result.out.find("100%]");
  ASSERT_NE(bar, std::string::npos);
  for (char c : result.out.substr(bar + 5)) {
    if (c == '\n' || c == '\r') {
      column = 0;
    } else if (c == '\b') {
      column = column > 0 ? column - 1 : 0;
    } else {
      widest = std::max(widest, ++column);
    }
  }
  EXPECT_LT(widest, 80);
}

}  // namespace
