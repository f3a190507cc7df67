// The flash run end to end: every ending checked on the console, the exit code and the flash
// content the virtual board holds afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board_log.h"
#include "cartridge/geometry.h"
#include "expected_text.h"
#include "flash_check.h"
#include "board/protocol.h"
#include "rig.h"

namespace {

using e2e::count_of;
using e2e::Rig;
using e2e::RunOptions;
using e2e::RunResult;


// Empty when the flash holds the image as it must; else the first byte that is wrong.
std::string flash_problem(const std::vector<std::uint8_t>& flash, const std::vector<std::uint8_t>& image) {
  return sim::check_flash(flash, image).problem;
}

// The part of the output after the version line.
std::string flash_run_output(const RunResult& result) {
  // Falls back to the whole output when there is no version line, so a failed start-up shows up in
  // full in the comparison. If the version line has no newline after it, npos + 1 wraps to 0,
  // which gives the whole output as well.
  std::size_t at = result.out.find("Firmware version: ");
  return at == std::string::npos ? result.out : result.out.substr(result.out.find('\n', at) + 1);
}

// The parameter is the size of the image in bytes.
class FlashSizeTest : public testing::TestWithParam<std::size_t> {};

TEST_P(FlashSizeTest, WritesTheImageAndReportsCompletion) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  std::vector<std::uint8_t> image = sim::sample_rom(GetParam());
  RunResult result = rig.flash(image);
  // An assertion, since a run cut off at its deadline would make the checks below fail for the
  // wrong reason.
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0);

  // The bar has 64 marks whatever the size of the image, except that an empty image draws none:
  // its bar closes right after it opens.
  std::string marks = image.empty() ? "" : std::string(64, '#');
  std::string tail = "\n\nWriting to ROM (Flash cart) from game.ws\n" + std::string(test::kProgressHeader) + marks + "]" + test::kCompleted;
  std::string out = flash_run_output(result);
  // Only sizes that are no multiple of 65536 are warned about: here 65537 and 96 * 1024, but not
  // 0.
  std::string warning = image.size() % 65536 != 0 ? test::kNotWholeBanks : "";
  // 29 is the length of the "ROM File selected" text with its three newlines. The one character
  // more must be the R that begins the next output, so a missing or an unexpected warning fails
  // here.
  EXPECT_EQ(out.substr(0, 29 + warning.size() + 1), "\nROM File selected: game.ws\n\n" + warning + "R")
      << "the warning, when there is one, before anything goes to the cartridge";
  // Without this stop, the unsigned subtraction below would wrap on a short output and substr
  // would throw.
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  EXPECT_NE(out.find("Flash ID: 0xC2, 0x0, 0xA8, 0x0, 0x0, 0x0\n\nErasing Flash0x0 0x0 0xFF \n"), std::string::npos);

  EXPECT_EQ(flash_problem(board.flash(), image), "");
  // The size is rounded up to whole banks of 65536 bytes, each sent as 1024 frames of 64 bytes.
  // 65537 bytes make 2 banks and 2048 frames; an empty image makes none.
  EXPECT_EQ(board.snapshot().frames, (image.size() + 0xFFFF) / 0x10000 * 1024);
  EXPECT_TRUE(board.snapshot().doneLed);
  EXPECT_FALSE(board.snapshot().powered) << "powered down at the end";
  EXPECT_FALSE(board.snapshot().errorLed);
  // The message is built only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(board.snapshot().errors.empty()) << board.snapshot().errors.front();
  EXPECT_TRUE(board.snapshot().pendingUnit.empty());
}

// An empty image, exactly one bank, one byte more, one and a half banks, and sixteen banks: the
// edges of the rounding to whole banks.
INSTANTIATE_TEST_SUITE_P(Sizes, FlashSizeTest,
                         testing::Values(std::size_t{0}, std::size_t{65536}, std::size_t{65537}, std::size_t{96 * 1024},
                                         std::size_t{1024 * 1024}));
// A whole cartridge takes most of a minute of real line time: labelled long.
INSTANTIATE_TEST_SUITE_P(LongSizes, FlashSizeTest, testing::Values(std::size_t{8 * 1024 * 1024}));

TEST(FlashTest, AnImageLargerThanTheCartridgeIsRefusedWithNothingSent) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  // One byte over the limit, the smallest size that must be refused.
  rig.write_file("big.ws", std::vector<std::uint8_t>(cart::kFlashSize + 1, 0x11));
  RunResult result = rig.run({{"big.ws"}});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(flash_run_output(result),
            "\nROM File selected: big.ws\n\n\nbig.ws \nFile size is larger than the available Flash cart space of 8 "
            "MByte\n");
  // A run that goes on sends '3', ']' and '/' after the 'V', so a last entry of 'V' shows that the
  // refusal came before the power-up.
  EXPECT_EQ(board.log().back().bytes, std::vector<std::uint8_t>{'V'}) << "nothing after the firmware query";
}

TEST(FlashTest, AMissingFileIsNamedByItsWholePath) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  std::string path = rig.dir().file("roms/none.ws");
  RunResult result = rig.run({{path}});
  EXPECT_EQ(result.exitCode, 1);
  // The selection line shows the bare file name, the error line the path as it was given.
  EXPECT_EQ(flash_run_output(result), "\nROM File selected: none.ws\n\n\n" + path + " \nFile not found\n");
  EXPECT_EQ(board.log().back().bytes, std::vector<std::uint8_t>{'V'});
}

TEST(FlashTest, ADirectoryIsNoROMFile) {
  Rig rig;
  rig.add_board(3);
  // The slash at the end must not leave the name empty: the selection line still says "ports".
  RunResult result = rig.run({{rig.dir().path() + "/ports/"}});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.out.find("\nROM File selected: ports\n\n"), std::string::npos);
  EXPECT_NE(result.out.find("File not found\n"), std::string::npos);
}

TEST(FlashTest, ARejectedChipIsRetriedUntilItIsAccepted) {
  Rig rig;
  sim::BoardConfig config;
  // One pair for each identification, seen as the first and third bytes of the ID line. The first
  // two pairs are refused and the third is accepted, hence the two retries counted below.
  config.cartridge.idsPerAttempt = {{0x20, 0x22}, {0xFF, 0xFF}, {0x01, 0x7E}};
  sim::Board& board = rig.add_board(3, config);
  std::vector<std::uint8_t> image = sim::sample_rom(5000);
  RunResult result = rig.flash(image);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(count_of(result.out, "*** Flash ID doesn't match expected value of 0xC2, 0xxx, 0xA8 or 0x01, 0xxx, 0x22 "
                                 "***\nRetrying...\n"),
            2u);
  EXPECT_NE(result.out.find("Flash ID: 0x20, 0x0, 0x22, 0x0, 0x0, 0x0\n"), std::string::npos);
  EXPECT_NE(result.out.find("Flash ID: 0x1, 0x0, 0x7E, 0x0, 0x0, 0x0\n"), std::string::npos);
  // A refused chip must not be erased: only the accepted attempt gets that far.
  EXPECT_EQ(board.snapshot().chipErases, 1);
  EXPECT_EQ(flash_problem(board.flash(), image), "");
}

TEST(FlashTest, AnEraseThatReadsErasedAtItsFirstPollIsRepeated) {
  Rig rig;
  sim::BoardConfig config;
  // One entry for each erase. The first reads 0xFF at once, which the tool does not accept as an
  // erase, so it starts again from reading the ROM; the second reads 0x0 once and then 0xFF.
  config.cartridge.eraseBusyReads = {0, 1};
  sim::Board& board = rig.add_board(3, config);
  std::vector<std::uint8_t> image = sim::sample_rom(3000);
  RunResult result = rig.flash(image);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.out.find("\nErasing Flash0xFF \nRead ROM: "), std::string::npos);
  EXPECT_NE(result.out.find("\nErasing Flash0x0 0xFF \n"), std::string::npos);
  EXPECT_EQ(board.snapshot().chipErases, 2);
  EXPECT_EQ(flash_problem(board.flash(), image), "");
}

TEST(FlashTest, OtherBytesBeforeEachAcknowledgeArePassedOver) {
  Rig rig;
  sim::BoardConfig config;
  config.faults.junkBeforeAck = 3;
  sim::Board& board = rig.add_board(3, config);
  // Two banks, so the other bytes have to be skipped before 2048 acknowledges.
  std::vector<std::uint8_t> image = sim::sample_rom(70000);
  RunResult result = rig.flash(image);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.out.find(test::kCompleted), std::string::npos);
  EXPECT_EQ(flash_problem(board.flash(), image), "");
}

TEST(FlashTest, TheLedArrayBoardShowsTheProgressAndGetsNoPowerCommands) {
  Rig rig;
  sim::Board& board = rig.add_board(3, e2e::with_pcb(90));
  std::vector<std::uint8_t> image = sim::sample_rom(200000);
  RunResult result = rig.flash(image);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.out.find("Connected on COM port: 3 at 1M Baud\nPCB version: Vesk, Firmware version: 9\n"),
            std::string::npos);
  // The low 28 bits are set, one for each LED of the array.
  EXPECT_EQ(board.snapshot().ledBitmap, 0xFFFFFFFu);
  // The order matters: the blinks alternate between the two halves of the array. Each number from
  // 2 to 28 comes once, and 1 does not appear.
  std::vector<std::uint8_t> blinks = {14, 28, 15, 2,  16, 3,  17, 4,  18, 5,  19, 6,  20, 7,
                                      21, 8,  22, 9, 23, 10, 24, 11, 25, 12, 26, 13, 27};
  EXPECT_EQ(board.snapshot().blinks, blinks);
  EXPECT_EQ(test::count_units(board, 'L'), 29u);
  EXPECT_EQ(test::count_units(board, '!'), 1u) << "woken once at start-up";
  EXPECT_EQ(test::count_units(board, '3'), 1u);
  // The default board gets these three at its power-up and at its end; this one must do without
  // them.
  EXPECT_EQ(test::count_units(board, ']'), 0u);
  EXPECT_EQ(test::count_units(board, '.'), 0u);
  EXPECT_EQ(test::count_units(board, '='), 0u);
  EXPECT_EQ(flash_problem(board.flash(), image), "");
  EXPECT_TRUE(board.snapshot().errors.empty()) << board.snapshot().errors.front();
}

TEST(FlashTest, ABoardWithoutPowerControlGetsNoPowerOrLedCommands) {
  Rig rig;
  sim::Board& board = rig.add_board(3, e2e::with_pcb(101));
  std::vector<std::uint8_t> image = sim::sample_rom(65536);
  RunResult result = rig.flash(image);
  EXPECT_EQ(result.exitCode, 0);
  // The power and LED commands of both other kinds of board, the '!' of the LED array board
  // included.
  for (std::uint8_t command : {'3', ']', '/', '.', '=', '?', '!'}) {
    EXPECT_EQ(test::count_units(board, command), 0u) << command;
  }
  EXPECT_EQ(flash_problem(board.flash(), image), "");
  EXPECT_TRUE(board.snapshot().errors.empty()) << board.snapshot().errors.front();
}

TEST(FlashTest, ThePowerUpComesBeforeAnyCartridgeCommand) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  rig.flash(sim::sample_rom(100));
  std::vector<std::uint8_t> commands = test::commands(board);
  // Needs at least ten commands in the log; the first five belong to finding the board.
  std::vector<std::uint8_t> start(commands.begin() + 5, commands.begin() + 10);
  EXPECT_EQ(start, (std::vector<std::uint8_t>{'V', '3', ']', '/', 0x80})) << "after the probe's '0' and 'C', then 'C', 'h' and '>'";
  // The power-down must be the very last command, after the '='.
  EXPECT_EQ(std::vector<std::uint8_t>(commands.end() - 2, commands.end()), (std::vector<std::uint8_t>{'=', '.'}));
}

TEST(FlashTest, AnInterruptWhileWritingPowersDownBetweenFramesAndExitsZero) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  rig.write_file("game.ws", sim::sample_rom(1024 * 1024));
  RunOptions options{{"game.ws"}};
  // Four of the 64 marks are out by then, so most of the 16384 frames (16 banks of 1024) are still
  // to come when the interrupt arrives.
  options.interruptWhen = "[####";
  RunResult result = rig.run(options);
  e2e::expect_interrupted_between_frames(board, result, 16384u);
}

TEST(FlashTest, AFlashRunAsAnUnprivilegedUser) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  std::vector<std::uint8_t> image = sim::sample_rom(40000);
  rig.write_file("game.ws", image);
  RunOptions options{{"game.ws"}};
  options.asNobody = true;
  RunResult result = rig.run(options);
  EXPECT_EQ(result.exitCode, 0) << result.out;
  // The tool saves its settings during the run, so this user must be able to write the file as
  // well as open the port. The first line is the number of the port.
  EXPECT_EQ(rig.read_file("config.ini"), "3\n1000000\n1\n");
  EXPECT_EQ(flash_problem(board.flash(), image), "");
}

}  // namespace
