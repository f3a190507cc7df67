// Start-up and board connection, end to end: the real binary against virtual boards on
// pseudo-terminals.
#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include <unistd.h>

#include "board_log.h"
#include "expected_text.h"
#include "board/protocol.h"
#include "rig.h"

namespace {

using e2e::count_of;
using e2e::Rig;
using e2e::RunOptions;
using e2e::RunResult;

constexpr const char* kBanner =
    "ws-flasher " WS_FLASHER_VERSION
    "\nWrites a WonderSwan ROM image into an 8 MB flash cartridge through the Korvane RW board.\n";
using test::kUnableToOpen;

// A path that cannot be opened: the run ends right after the gate, with the cartridge untouched.
RunOptions missing_rom() { return RunOptions{{"missing.ws"}}; }

// Cuts by the banner's length without checking that the banner is there; output shorter than the
// banner makes substr throw.
std::string after_banner(const RunResult& result) { return result.out.substr(std::string(kBanner).size()); }

TEST(ConnectTest, WithoutAnArgumentItAsksForAFileAndTouchesNothing) {
  Rig rig;
  sim::Board& board = rig.add_board(8);
  RunResult result = rig.run({});
  EXPECT_EQ(result.exitCode, 0);
  // The whole output is compared, not a part of it, so any further line, such as one from a scan,
  // fails the case.
  EXPECT_EQ(result.out, std::string(kBanner) + "\n*** Please drag and drop your rom file to this program***\n");
  EXPECT_EQ(result.err, "") << "no settings file is read";
  EXPECT_TRUE(board.log().empty()) << "no port is opened";
  EXPECT_FALSE(rig.exists("config.ini"));
}

TEST(ConnectTest, WithoutASettingsFileTheScanFindsTheBoardAndSavesItsPort) {
  Rig rig;
  rig.add_board(3);
  RunResult result = rig.run(missing_rom());
  EXPECT_EQ(result.err, "Config file not found\n");
  // Three messages' worth of text is taken right after the banner, so the comparison holds only if
  // the three failures come first with nothing between them.
  EXPECT_EQ(after_banner(result).substr(0, 3 * std::string(kUnableToOpen).size()),
            std::string(kUnableToOpen) + kUnableToOpen + kUnableToOpen)
      << "COM8, then COM1 and COM2";
  EXPECT_NE(result.out.find(std::string(kUnableToOpen) +
                            "Connected on COM port: 3 at 1.7M Baud\nPCB version: v1.4, Firmware version: 9\n"),
            std::string::npos)
      << result.out;
  // The saved rate is the base rate of 1000000, although the link was raised to 1.7M by the time
  // the connection was announced.
  EXPECT_EQ(rig.read_file("config.ini"), "3\n1000000\n1\n");
}

TEST(ConnectTest, ASavedPortIsFoundAtOnceAndItsFileIsLeftAsItWas) {
  Rig rig;
  rig.add_board(3);
  // The extra empty line at the end is the marker. A file saved by the tool ends after the third
  // line, as the scan test above shows, so a rewrite would lose it.
  rig.write_file("config.ini", {'3', '\n', '1', '0', '0', '0', '0', '0', '0', '\n', '1', '\n', '\n'});
  RunResult result = rig.run(missing_rom());
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(count_of(result.out, kUnableToOpen), 0u);
  EXPECT_NE(result.out.find("Connected on COM port: 3 at 1.7M Baud\n"), std::string::npos);
  EXPECT_EQ(rig.read_file("config.ini"), "3\n1000000\n1\n\n");
}

TEST(ConnectTest, ABoardThatAnswersOnlyAtTheFastRateIsFoundAndSavedWithTheBaseRate) {
  Rig rig;
  sim::BoardConfig fast;
  // The board starts at the fast rate, so a probe at the base rate gets no answer and the tool has
  // to try the second rate on the same port before giving it up.
  fast.line.startRate = protocol::kFastRate;
  sim::Board& board = rig.add_board(3, fast);
  RunResult result = rig.run(missing_rom());
  EXPECT_NE(result.out.find("Connected on COM port: 3 at 1.7M Baud\nPCB version: v1.4, Firmware version: 9\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(rig.read_file("config.ini"), "3\n1000000\n1\n");
  // The probe at the base rate reached the board only as noise.
  EXPECT_TRUE(test::heard_noise_at(board, protocol::kBaseRate));
  // Bytes sent at the wrong rate are logged as noise but must not be counted by the board as
  // errors.
  EXPECT_TRUE(board.snapshot().errors.empty());
}

TEST(ConnectTest, TheSettingsFileNamesThePortToTryFirst) {
  Rig rig;
  rig.add_board(12);
  // The rate and the last line differ from what the tool itself saves (1000000 and 1), yet the
  // board is reached and the link raised all the same.
  rig.write_file("config.ini", {'1', '2', '\n', '1', '7', '0', '0', '0', '0', '0', '\n', '0', '\n'});
  RunResult result = rig.run(missing_rom());
  // Without the file, the scan would fail on COM8 and then on COM1 to COM11 before reaching this
  // board, twelve messages in all. None at all means that the port came from the file.
  EXPECT_EQ(count_of(result.out, kUnableToOpen), 0u);
  EXPECT_NE(result.out.find("Connected on COM port: 12 at 1.7M Baud\n"), std::string::npos);
}

TEST(ConnectTest, NoBoardOnAnyPortEndsWithTheNotConnectedMessage) {
  Rig rig;
  RunResult result = rig.run(missing_rom());
  EXPECT_EQ(result.exitCode, 1);
  // COM8 counts twice, once as the first choice and once in its turn in the scan: 1 + 30 = 31.
  EXPECT_EQ(count_of(result.out, kUnableToOpen), 31u) << "the saved COM8, then COM1 to COM30";
  EXPECT_NE(result.out.find("Device not connected and couldn't be auto detected. Please make sure the COM port "
                            "isn't open elsewhere. If you are using Linux/Mac, make sure you use \"sudo\".\n"),
            std::string::npos);
  EXPECT_FALSE(rig.exists("config.ini"));
}

// The link text carries its own newline, because the expected output goes straight on with "PCB
// version:" on the next line.
struct PcbCase {
  int pcb;
  const char* link;
  const char* name;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter; otherwise
// a failure would print the struct's raw bytes.
[[maybe_unused]] void PrintTo(const PcbCase& c, std::ostream* out) { *out << c.name; }

class PcbLinkTest : public testing::TestWithParam<PcbCase> {};

TEST_P(PcbLinkTest, RaisesTheLinkWhereThePcbAllowsAndNamesIt) {
  Rig rig;
  sim::Board& board = rig.add_board(3, e2e::with_pcb(GetParam().pcb));
  RunResult result = rig.run(missing_rom());
  std::string expected = std::string("Connected on COM port: 3 at ") + GetParam().link + "PCB version: " +
                         GetParam().name + ", Firmware version: 9\n";
  EXPECT_NE(result.out.find(expected), std::string::npos) << result.out;
  // The board's own rate is checked against the announced one, so the tool cannot pass by printing
  // a speed it never switched to.
  EXPECT_EQ(board.snapshot().rate, std::string(GetParam().link) == "1.7M Baud\n" ? 1700000u : 1000000u);
  // The streamed message is evaluated only when the expectation fails, that is when there is an
  // error, so front() is not called on an empty list.
  EXPECT_TRUE(board.snapshot().errors.empty()) << board.snapshot().errors.front();
}

// The codes are picked at the edges. 5 and 89 both count as v1.4 while 90 is already another
// board, 100 stays at 1M while 101 is raised, and 3 is Unknown although 2 and 4 on either side of
// it have names.
INSTANTIATE_TEST_SUITE_P(Codes, PcbLinkTest,
                         testing::Values(PcbCase{5, "1.7M Baud\n", "v1.4"}, PcbCase{89, "1.7M Baud\n", "v1.4"},
                                         PcbCase{90, "1M Baud\n", "Vesk"}, PcbCase{100, "1M Baud\n", "Plon"},
                                         PcbCase{101, "1.7M Baud\n", "Plon v1.1"}, PcbCase{2, "1M Baud\n", "v1.1/v1.2"},
                                         PcbCase{4, "1M Baud\n", "v1.3"}, PcbCase{3, "1M Baud\n", "Unknown"}),
                         [](const testing::TestParamInfo<PcbCase>& info) { return "Pcb" + std::to_string(info.param.pcb); });

struct GateCase {
  int pcb;
  int firmware;
  const char* ending;  // the last text before the closing wait
  int exitCode;
};

[[maybe_unused]] void PrintTo(const GateCase& c, std::ostream* out) { *out << "pcb " << c.pcb << ", firmware " << c.firmware; }

class GateTest : public testing::TestWithParam<GateCase> {};

TEST_P(GateTest, TurnsAwayBoardsAndFirmwareItCannotDrive) {
  Rig rig;
  sim::BoardConfig config;
  config.identity.pcb = static_cast<std::uint8_t>(GetParam().pcb);
  config.identity.firmware = static_cast<std::uint8_t>(GetParam().firmware);
  rig.add_board(3, config);
  RunResult result = rig.run(missing_rom());
  // The ROM is missing in every case, so the status is 1 even where the gate lets the board
  // through; only the ending tells the two outcomes apart.
  EXPECT_EQ(result.exitCode, GetParam().exitCode);
  std::string out = result.out;
  std::string ending = GetParam().ending;
  // Guards the subtraction below: with output shorter than the ending the unsigned difference
  // would wrap round and substr would throw.
  ASSERT_GE(out.size(), ending.size());
  EXPECT_EQ(out.substr(out.size() - ending.size()), ending) << out;
}

// PCB 1 is refused with the same text for firmware 9 and 3, so the board is judged before its
// firmware. On PCB 5, firmware 0 has a message of its own, 1 and 8 fall below the limit and 9 just
// meets it; 255 is the largest value the byte can hold.
INSTANTIATE_TEST_SUITE_P(
    Endings, GateTest,
    testing::Values(GateCase{1, 9, "Firmware version: 9\n\nPCB v1.0 is not supported for this function.", 1},
                    GateCase{1, 3, "Firmware version: 3\n\nPCB v1.0 is not supported for this function.", 1},
                    GateCase{5, 0,
                             "Firmware version: 0\n\nFirmware L1 may be installed. In order to use this applications "
                             "you will need to downgrade to R30.\n",
                             1},
                    GateCase{5, 8, "Firmware version: 8\nFirmware R9 or higher is required for this functionality.\n", 1},
                    GateCase{5, 1, "Firmware version: 1\nFirmware R9 or higher is required for this functionality.\n", 1},
                    // Firmware 9 passes: the run goes on to the ROM file, which is missing here.
                    GateCase{5, 9, "Firmware version: 9\n\nROM File selected: missing.ws\n\n\nmissing.ws \nFile not found\n", 1},
                    GateCase{101, 255, "Firmware version: 255\n\nROM File selected: missing.ws\n\n\nmissing.ws \nFile not found\n", 1}),
    [](const testing::TestParamInfo<GateCase>& info) {
      // Test names must be unique within the suite, and the PCB alone is not: 5 appears with four
      // firmwares and 1 with two.
      return "Pcb" + std::to_string(info.param.pcb) + "Firmware" + std::to_string(info.param.firmware);
    });

// Ctrl-C at the closing wait: the cartridge is powered down where the board switches its power,
// and the run keeps its ending's status (the ROM was not found: 1).
struct ClosingInterrupt {
  int pcb;
  std::uint8_t lastUnit;  // what the board received last
};

[[maybe_unused]] void PrintTo(const ClosingInterrupt& c, std::ostream* out) { *out << "pcb " << c.pcb; }

class ClosingInterruptTest : public testing::TestWithParam<ClosingInterrupt> {};

TEST_P(ClosingInterruptTest, KeepsTheEndingsStatusAndPowersDownWhereThePcbTakesIt) {
  Rig rig;
  sim::Board& board = rig.add_board(3, e2e::with_pcb(GetParam().pcb));
  RunOptions options = missing_rom();
  // With its input closed the tool would read end of file and finish by itself. Held open, the
  // wait lasts until the interrupt arrives.
  options.closeInput = false;
  options.interruptWhen = "File not found\n";
  // The text is printed just before the wait begins, so the short delay lets the tool get there
  // before the signal is sent.
  options.interruptAfterMs = 100;
  RunResult result = rig.run(options);
  EXPECT_EQ(result.exitCode, 1);
  std::vector<test::Unit> units = test::units(board);
  // Has to be an assertion that stops the test, because back() on an empty vector is undefined.
  ASSERT_FALSE(units.empty());
  EXPECT_EQ(units.back(), test::Unit{GetParam().lastUnit});
  EXPECT_TRUE(board.snapshot().errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Codes, ClosingInterruptTest,
                         testing::Values(ClosingInterrupt{5, '.'},
                                         // No power control: the last thing sent was the firmware query.
                                         ClosingInterrupt{101, 'V'}),
                         [](const testing::TestParamInfo<ClosingInterrupt>& info) {
                           return "Pcb" + std::to_string(info.param.pcb);
                         });

TEST(ConnectTest, TheClosingWaitEndsWithTheSecondLineWhenTheFirstIsEmpty) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  RunOptions options = missing_rom();
  options.input = "\n";
  options.closeInput = false;
  options.interruptWhen = "File not found\n";
  options.interruptAfterMs = 300;
  // One empty line does not end the wait: the interrupt still finds the tool waiting, and powers
  // the cartridge down. The run keeps the not-found ending's status.
  RunResult waiting = rig.run(options);
  EXPECT_EQ(waiting.exitCode, 1);
  // The power-down byte can be the last one only if the tool was still waiting when the signal
  // came; a wait ended by the first empty line would have left nothing to interrupt.
  EXPECT_EQ(test::units(board).back(), test::Unit{'.'}) << "the interrupt came at the wait";

  options.input = "\n\n";
  options.closeInput = false;
  // The options are reused from the first run, so the trigger must be cleared. With no interrupt
  // and the input still open, only the second line can end the wait before the deadline.
  options.interruptWhen.clear();
  options.deadlineSeconds = 60;
  RunResult ended = rig.run(options);
  EXPECT_FALSE(ended.timedOut);
  EXPECT_EQ(ended.exitCode, 1) << "the second line ended the wait of the not-found ending";
}

TEST(ConnectTest, TheSpeedStepReopensThePortAsAnUnprivilegedUser) {
  Rig rig;
  rig.add_board(3);
  RunOptions options = missing_rom();
  // Raising the link opens the port a second time. Root could do that whatever the permissions, so
  // the case shows something only for a user bound by them.
  options.asNobody = true;
  RunResult result = rig.run(options);
  EXPECT_NE(result.out.find("Connected on COM port: 3 at 1.7M Baud\nPCB version: v1.4, Firmware version: 9\n"),
            std::string::npos)
      << result.out;
  // The three are COM8, COM1 and COM2; a failed open of COM3 itself would make a fourth.
  EXPECT_EQ(count_of(result.out, kUnableToOpen), 3u) << "only the ports that do not exist";
}

// A board under a stable name outside the COM table, as /dev/serial/by-id/... names one.
TEST(NamedPortTest, KorvanePortReachesABoardOutsideTheTableAndWritesNoSettings) {
  Rig rig;
  rig.add_board(3);
  std::string stable = rig.dir().file("usb-Korvane-if00");
  // The link points to the device, not to the table's entry, so it still works after that entry is
  // removed on the next line.
  ASSERT_EQ(::symlink(rig.device(3).c_str(), stable.c_str()), 0);
  ASSERT_EQ(::unlink(rig.port_path(3).c_str()), 0) << "only the stable name leads to the board";
  RunOptions options = missing_rom();
  options.environment = {"KORVANE_PORT=" + stable};
  RunResult result = rig.run(options);
  // A port given by path is announced by that path, where a port from the scan is announced as
  // "COM port: 3".
  EXPECT_NE(result.out.find("Connected on " + stable + " at 1.7M Baud\nPCB version: v1.4, Firmware version: 9\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(count_of(result.out, kUnableToOpen), 0u) << "no scan";
  EXPECT_EQ(result.err, "") << "config.ini is not looked for";
  EXPECT_FALSE(rig.exists("config.ini"));
}

TEST(NamedPortTest, ANamedPortThatDoesNotOpenIsNamedInOneLineWithoutAScan) {
  Rig rig;
  // This board is what gives the case its force: a fall back to scanning would find it and
  // connect, so a run that fails shows the named port is the only one tried.
  rig.add_board(3);  // in the table, but not named
  RunOptions options = missing_rom();
  options.environment = {"KORVANE_PORT=" + rig.dir().file("nothing-here")};
  RunResult result = rig.run(options);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.out.find("The port \"" + rig.dir().file("nothing-here") +
                            "\" (named by KORVANE_PORT) could not be opened: no such device.\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(count_of(result.out, kUnableToOpen), 0u) << "that one line says it";
  EXPECT_EQ(count_of(result.out, "auto detected"), 0u) << "no scan ran";
  EXPECT_FALSE(rig.exists("config.ini"));
}

TEST(NamedPortTest, ComNInKorvanePortIsThatEntryOfTheTable) {
  Rig rig;
  rig.add_board(12);
  RunOptions options = missing_rom();
  options.environment = {"KORVANE_PORT=COM12"};
  RunResult result = rig.run(options);
  // The entry is announced by its path, not as "COM port: 12", which is how the same board is
  // named when config.ini leads to it.
  EXPECT_NE(result.out.find("Connected on " + rig.port_path(12) + " at 1.7M Baud\n"), std::string::npos) << result.out;
  EXPECT_EQ(count_of(result.out, kUnableToOpen), 0u);
}

}  // namespace
