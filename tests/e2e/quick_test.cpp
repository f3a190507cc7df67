// --quick end to end: only the sectors under the image are erased, found from the chip's own CFI
// table; the banks below keep their bytes; the verify still finds a bank line that does not reach
// the cartridge.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <string>
#include <vector>

#include "board/protocol.h"
#include "cartridge/geometry.h"
#include "flash_check.h"
#include "rig.h"

namespace {

using e2e::count_of;
using e2e::Rig;
using e2e::RunOptions;
using e2e::RunResult;

constexpr std::size_t kBank = cart::kBankSize;

// Empty when the flash holds what it held below the image, the image from its first bank, and
// 0xFF after it to the top.
std::string quick_problem(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after,
                          const std::vector<std::uint8_t>& image) {
  const std::size_t start = cart::kFlashSize - (image.size() + kBank - 1) / kBank * kBank;
  for (std::size_t i = 0; i < after.size(); ++i) {
    std::uint8_t want = i < start ? before[i] : i - start < image.size() ? image[i - start] : 0xFF;
    if (after[i] != want) return "at flash offset " + std::to_string(i);
  }
  return "";
}

struct Layout {
  const char* name;
  sim::SectorLayout layout;
  std::size_t imageBytes;
  const char* erasing;  // the line that names the sectors
};

[[maybe_unused]] void PrintTo(const Layout& c, std::ostream* out) { *out << c.name; }

class QuickLayoutTest : public testing::TestWithParam<Layout> {};

TEST_P(QuickLayoutTest, TheBanksBelowKeepTheirBytes) {
  const Layout& layout = GetParam();
  Rig rig;
  sim::BoardConfig config;
  config.cartridge.sectors = layout.layout;
  sim::Board& board = rig.add_board(3, config);
  const std::vector<std::uint8_t> before = board.flash();
  std::vector<std::uint8_t> image = sim::sample_rom(layout.imageBytes);
  RunResult result = rig.flash(image, {{"--quick"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find(layout.erasing), std::string::npos) << result.out;
  EXPECT_EQ(count_of(result.out, "Erasing Flash"), 0u);
  EXPECT_NE(result.out.find("]\n\nCompleted.\n"), std::string::npos) << result.out;
  EXPECT_EQ(quick_problem(before, board.flash(), image), "");
  EXPECT_TRUE(board.snapshot().errors.empty()) << board.snapshot().errors.front();
  EXPECT_EQ(board.snapshot().chipErases, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Chips, QuickLayoutTest,
    testing::Values(Layout{"Uniform", sim::SectorLayout::Uniform, 4 * kBank,
                           "\nErasing the 4 sectors under the image (256 KiB)\n[ "},
                    // An odd size on a top-boot chip: the footer's bank is 8 boot sectors.
                    Layout{"TopBootListedFirst", sim::SectorLayout::TopBoot, kBank + 1000,
                           "\nErasing the 9 sectors under the image (128 KiB)\n[ "},
                    Layout{"TopBootInOrder", sim::SectorLayout::TopBootInOrder, 3 * kBank,
                           "\nErasing the 10 sectors under the image (192 KiB)\n[ "},
                    Layout{"BottomBoot", sim::SectorLayout::BottomBoot, kBank,
                           "\nErasing the sector under the image (64 KiB)\n[ "}),
    [](const testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

TEST(QuickTest, AChipWithNoTableIsErasedWholeAndSaysSo) {
  Rig rig;
  sim::BoardConfig config;
  config.cartridge.sectors = sim::SectorLayout::None;
  sim::Board& board = rig.add_board(3, config);
  std::vector<std::uint8_t> image = sim::sample_rom(2 * kBank);
  RunResult result = rig.flash(image, {{"--quick"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("\nThe flash chip answers no CFI table, so the sectors under the image are not known: the "
                            "whole chip is erased instead.\nErasing Flash0x0 0x0 0xFF \n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(sim::check_flash(board.flash(), image).problem, "");
  EXPECT_EQ(board.snapshot().chipErases, 1);
}

// Tables that do not say what the chip is: the sector erases leave old bytes in the image's range,
// which the read-back before any frame finds. The whole chip is then erased as a plain run does,
// said in one line, and the cartridge holds the image.
TEST(QuickTest, ATableThatMisleadsIsCaughtBeforeAnyFrameAndTheWholeChipErased) {
  for (sim::SectorLayout layout : {sim::SectorLayout::TopBootUnmarked, sim::SectorLayout::TableWiderThanChip}) {
    SCOPED_TRACE(layout == sim::SectorLayout::TopBootUnmarked ? "top-boot, boot location 0" : "a table twice as wide");
    Rig rig;
    sim::BoardConfig config;
    config.cartridge.sectors = layout;
    sim::Board& board = rig.add_board(3, config);
    std::vector<std::uint8_t> image = sim::sample_rom(4 * kBank, 2);
    RunResult result = rig.flash(image, {{"--quick"}});
    EXPECT_EQ(result.exitCode, 0) << result.out;
    const std::string line =
        "\nThe image's sectors do not read erased after their erase, so the chip's CFI table does not match it: the "
        "whole chip is erased instead.\nErasing Flash";
    EXPECT_NE(result.out.find(line), std::string::npos) << result.out;
    EXPECT_LT(result.out.find(line), result.out.find("Writing to ROM")) << "before any frame";
    EXPECT_EQ(sim::check_flash(board.flash(), image).problem, "");
    EXPECT_EQ(board.snapshot().chipErases, 1);
    EXPECT_TRUE(board.snapshot().errors.empty()) << board.snapshot().errors.front();
  }
}

// A chip whose erase blocks are twice its table's sectors: the image's first sector, at an odd
// bank, takes the bank below with it. That bank was read before the erase and is written back as
// it was, said in one line; the verify's check of the banks below passes.
TEST(QuickTest, AnEraseThatReachesBelowTheImageIsWrittenBackAndVerified) {
  for (const char* verify : {"", "--verify"}) {
    SCOPED_TRACE(*verify == '\0' ? "--quick" : "--quick --verify");
    Rig rig;
    sim::BoardConfig config;
    config.cartridge.sectors = sim::SectorLayout::ChipWiderThanTable;
    sim::Board& board = rig.add_board(3, config);
    const std::vector<std::uint8_t> before = board.flash();
    std::vector<std::uint8_t> image = sim::sample_rom(3 * kBank, 4);
    std::vector<std::string> args{"--quick"};
    if (*verify != '\0') args.push_back(verify);
    RunResult result = rig.flash(image, {args});
    EXPECT_EQ(result.exitCode, 0) << result.out;
    const std::string line =
        "\nThe flash chip erases more than its CFI table says: the 64 KiB below the image were erased with its first "
        "sector, and are written back as they were.\n";
    EXPECT_EQ(count_of(result.out, line), 1u) << result.out;
    EXPECT_LT(result.out.find(line), result.out.find("Writing to ROM")) << "before the image's frames";
    EXPECT_EQ(quick_problem(before, board.flash(), image), "");
    EXPECT_EQ(board.snapshot().chipErases, 0);
    EXPECT_TRUE(board.snapshot().errors.empty()) << board.snapshot().errors.front();
  }
}

// An image with gaps of 0xFF, on a board that misses an address command now and then: --quick's
// frames after a gap land elsewhere. The read-back of the first frame after each address command
// finds it, and the run fails saying where and what to do; --update then puts it right.
TEST(QuickTest, FramesAMissedAddressCommandPlacedElsewhereFailTheRun) {
  Rig rig;
  sim::BoardConfig config;
  config.faults.ignoreEveryNthAddress = 9;
  sim::Board& board = rig.add_board(3, config);
  std::vector<std::uint8_t> image = sim::sample_rom(4 * kBank, 5);
  for (std::size_t gap = 0; gap < 30; ++gap) {
    std::fill(image.begin() + static_cast<std::ptrdiff_t>(gap * 8000 + 640),
              image.begin() + static_cast<std::ptrdiff_t>(gap * 8000 + 640 + 256), 0xFF);
  }
  RunResult result = rig.flash(image, {{"--quick"}});
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_NE(result.out.find("does not read as the image after the writing: the board missed an address command, and "
                            "frames landed elsewhere.\nRun the update again (--update): it erases and writes that "
                            "sector afresh.\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(count_of(result.out, "Completed."), 0u);
  EXPECT_FALSE(board.snapshot().powered);
  EXPECT_NE(sim::top_banks_problem(board.flash(), image), "") << "the fault the check found is real";
}

// A table whose sector times reach past the chip erase's own limit is none to plan by: one stuck
// sector would hold the run for hours (2^19 ms typical, 2^7 times that at most: 37 hours).
TEST(QuickTest, ATableOfEndlessSectorTimesIsTreatedAsNoTable) {
  Rig rig;
  sim::BoardConfig config;
  config.cartridge.tableSectorLog2Ms = 19;
  config.cartridge.tableSectorMostLog2 = 7;
  config.cartridge.tableChipLog2Ms = 23;
  sim::Board& board = rig.add_board(3, config);
  std::vector<std::uint8_t> image = sim::sample_rom(2 * kBank);
  RunResult result = rig.flash(image, {{"--quick"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("\nThe flash chip's CFI table gives sector erase times past the chip erase's own limit: "
                            "the whole chip is erased instead.\nErasing Flash"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(board.snapshot().chipErases, 1);
  EXPECT_EQ(sim::check_flash(board.flash(), image).problem, "");
}

// An empty image under --quick: nothing to erase, said plainly, and every bar that opens closes.
TEST(QuickTest, AnEmptyImageHasNothingToErase) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  const std::vector<std::uint8_t> before = board.flash();
  RunResult result = rig.flash({}, {{"--quick"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("\nThe image is empty: there is nothing to erase.\n"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("Erasing the 0 sectors"), std::string::npos) << result.out;
  const std::size_t opened = count_of(result.out, "100%]\n[");
  EXPECT_EQ(count_of(result.out, "]") - opened, opened) << "a bar left open: " << result.out;
  EXPECT_EQ(board.flash(), before) << "nothing erased, nothing written";
  EXPECT_EQ(board.snapshot().chipErases, 0);
}

// The table's sector times are short here, so that the time-out comes within seconds.
TEST(QuickTest, ASectorThatNeverFinishesEndsTheRunAsTheChipEraseTimeOutDoes) {
  Rig rig;
  sim::BoardConfig config;
  config.cartridge.sectorNeverEndsAt = 2;
  config.cartridge.tableSectorLog2Ms = 4;
  config.cartridge.tableSectorMostLog2 = 2;
  sim::Board& board = rig.add_board(3, config);
  RunResult result = rig.flash(sim::sample_rom(4 * kBank), {{"--quick"}});
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_NE(result.out.find("Waiting for chip erase has timed out. Please unplug Korvane RW, re-seat the cartridge and "
                            "try again.\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(count_of(result.out, "Completed."), 0u);
  EXPECT_EQ(board.snapshot().frames, 0u);
  EXPECT_TRUE(board.snapshot().errorLed);
}

TEST(QuickTest, VerifyPassesAGoodCartridgeWhoseBanksBelowHoldAnotherGame) {
  Rig rig;
  sim::BoardConfig config;
  config.cartridge.sectors = sim::SectorLayout::TopBoot;
  sim::Board& board = rig.add_board(3, config);
  const std::vector<std::uint8_t> before = board.flash();
  std::vector<std::uint8_t> image = sim::sample_rom(2 * kBank);
  RunResult result = rig.flash(image, {{"--quick", "--verify"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("\nReading the first block of every bank below the image"), std::string::npos);
  EXPECT_NE(result.out.find("\nVerified: the cartridge holds the image, byte for byte.\n"), std::string::npos)
      << result.out;
  EXPECT_EQ(quick_problem(before, board.flash(), image), "");
}

// Bank bit 5 does not reach the cartridge: the image written to banks 126 and 127 lands on 94 and
// 95, whose first blocks then differ from what they held before.
TEST(QuickTest, VerifyFindsABankLineThatDoesNotReachTheCartridge) {
  Rig rig;
  sim::BoardConfig config;
  config.cartridge.deadBankBits = 0x20;
  rig.add_board(3, config);
  RunResult result = rig.flash(sim::sample_rom(2 * kBank), {{"--verify", "--quick"}});
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_NE(result.out.find("\nVerify failed at bank 94, offset 0x0000:"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Bank bit 5 (0x20) seems not to reach the cartridge: banks 94 and 95 read what was written "
                            "to banks 126 and 127.\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(count_of(result.out, "Completed."), 0u);
}

TEST(QuickTest, ItAppliesOnlyToARunThatWrites) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--quick", "--compare", "game.ws"}, {"--quick", "--read", "out.bin"},
        {"--quick", "--info", "game.ws"}}) {
    RunResult result = rig.run({args});
    EXPECT_EQ(result.exitCode, 2) << args[1];
    EXPECT_EQ(result.err,
              "ws-flasher: --quick applies to a run that writes the cartridge (the plain run or --verify). See "
              "ws-flasher --help.\n");
  }
  EXPECT_TRUE(board.log().empty());
}

}  // namespace
