// Reading the cartridge back, end to end: --verify after the writing, and --read into a file,
// against virtual boards whose cartridges keep what they are sent, or do not.
#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>

#include <dirent.h>

#include <string>
#include <vector>

#include "board_log.h"
#include "cartridge/geometry.h"
#include "expected_text.h"
#include "flash_check.h"
#include "cartridge/rom_image.h"
#include "board/protocol.h"
#include "rig.h"

namespace {

using e2e::count_of;
using e2e::Rig;
using e2e::RunOptions;
using e2e::RunResult;

constexpr std::size_t kBank = 65536;
constexpr std::uint32_t kTopBankStart = 127 * 65536;
const std::string kBar = std::string(test::kProgressHeader) + test::kFullBar;

// Before the verify: the top bank and the flash ID, then the erase polls (two busy, one erased).
constexpr std::size_t kIdentifyAndEraseReads = 2 + 3;

RunOptions verify() { return RunOptions{{"--verify"}}; }

// Everything in the rig's directory whose name starts with prefix.
std::vector<std::string> files_starting(const Rig& rig, const std::string& prefix) {
  std::vector<std::string> found;
  DIR* dir = opendir(rig.dir().path().c_str());
  for (dirent* entry = dir != nullptr ? readdir(dir) : nullptr; entry != nullptr; entry = readdir(dir)) {
    if (std::string(entry->d_name).rfind(prefix, 0) == 0) found.push_back(entry->d_name);
  }
  if (dir != nullptr) closedir(dir);
  return found;
}

// The digest lines --info gives for a file: what a dump of the same bytes must show.
std::string digests_of(Rig& rig, const std::string& name) {
  RunResult info = rig.run({{"--info", name}});
  std::size_t at = info.out.find("CRC32: ");
  return at == std::string::npos ? "(no digests from --info)" : info.out.substr(at, 7 + 8 + 1 + 7 + 40 + 1);
}

std::vector<std::uint8_t> top_of(const std::vector<std::uint8_t>& flash, std::size_t size) {
  return std::vector<std::uint8_t>(flash.end() - static_cast<std::ptrdiff_t>(size), flash.end());
}

TEST(VerifyTest, ACartridgeThatKeptTheImageIsVerifiedAndCompleted) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  std::vector<std::uint8_t> image = sim::sample_rom(kBank + 100);
  RunResult result = rig.flash(image, verify());
  EXPECT_EQ(result.exitCode, 0) << result.out;
  std::string tail = "\n\nVerifying the cartridge against game.ws\nThis takes about ";
  std::size_t at = result.out.find(tail);
  ASSERT_NE(at, std::string::npos) << result.out;
  EXPECT_LT(result.out.find(std::string(test::kFullBar)), at) << "the writing's bar is closed first";
  std::string pass = result.out.substr(at);
  EXPECT_NE(pass.find(kBar + "\nVerified: the cartridge holds the image, byte for byte.\n" + test::kCompleted),
            std::string::npos)
      << pass;
  // Two image banks block by block, then the first block of each of the 126 banks below them.
  std::size_t reads = test::count_units(board, protocol::kBlockRead);
  EXPECT_EQ(reads, kIdentifyAndEraseReads + 2 * 1024 + 126);
  sim::BoardSnapshot after = board.snapshot();
  EXPECT_TRUE(after.doneLed);
  EXPECT_FALSE(after.errorLed);
  EXPECT_FALSE(after.powered);
  EXPECT_TRUE(after.errors.empty()) << after.errors.front();
  EXPECT_EQ(sim::check_flash(board.flash(), image).problem, "");
}

TEST(VerifyTest, BitsThatNeverProgramAreFoundByBankAndOffset) {
  Rig rig;
  std::vector<std::uint8_t> image = sim::sample_rom(2 * kBank);
  sim::BoardConfig config;
  const std::uint32_t worn = kBank + 0x4000;  // bank 127 at 0x4000, in the image
  ASSERT_NE(image[worn], 0xFF);
  config.cartridge.stuckFrom = kTopBankStart + 0x4000;
  config.cartridge.stuckLength = 1;
  config.cartridge.stuckMask = static_cast<std::uint8_t>(~image[worn]);
  sim::Board& board = rig.add_board(3, config);
  RunResult result = rig.flash(image, verify());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.out.find(kBar + "\nVerify failed at bank 127, offset 0x4000: 1 of 2174 blocks differ.\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(count_of(result.out, "Completed."), 0u);
  sim::BoardSnapshot after = board.snapshot();
  EXPECT_TRUE(after.errorLed);
  EXPECT_FALSE(after.doneLed);
  EXPECT_FALSE(after.powered) << "powered down after the failed verify";
}

// A difference in a bank's last block is confirmed with a careful re-read of that bank once the
// next bank's first block has come clean: the pass reads on in the next bank, not in the one the
// re-read selected. One block differs, and it costs the one re-read over a clean pass.
TEST(VerifyTest, ADifferenceInTheLastBlockOfABankCostsOneReRead) {
  std::vector<std::uint8_t> image = sim::sample_rom(2 * kBank, 3);
  std::size_t reads[2] = {};
  for (bool worn : {false, true}) {
    Rig rig;
    sim::BoardConfig config;
    if (worn) {
      config.cartridge.stuckFrom = 126 * 65536 + 0xFFC0;
      config.cartridge.stuckLength = 1;
      config.cartridge.stuckMask = static_cast<std::uint8_t>(~image[0xFFC0]);
    }
    sim::Board& board = rig.add_board(3, config);
    RunResult result = rig.flash(image, verify());
    reads[worn] = test::count_units(board, protocol::kBlockRead);
    if (!worn) continue;
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.out.find("\nVerify failed at bank 126, offset 0xFFC0: 1 of "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(" in the one byte that differs, at bank 126, offset 0xFFC0.\n"), std::string::npos)
        << result.out;
  }
  EXPECT_EQ(reads[1], reads[0] + 1) << "the confirmation alone, and no block of bank 127 read in bank 126";
}

// With bit 6 of the bank register lost, bank 127 is bank 63 on the chip: the image reads back
// whole through the same fault, and only bank 63's own first block, which must read erased,
// shows it.
TEST(VerifyTest, ABankAddressLineThatDoesNotReachTheCartridgeIsFound) {
  Rig rig;
  sim::BoardConfig config;
  config.cartridge.deadBankBits = 0x40;
  rig.add_board(3, config);
  RunResult result = rig.flash(sim::sample_rom(kBank), verify());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.out.find("\nVerify failed at bank 63, offset 0x0000: 1 of 1151 blocks differ.\n"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("\nBank bit 6 (0x40) seems not to reach the cartridge: bank 63 reads what was written to "
                            "bank 127.\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("\n   48  ...............X\n"), std::string::npos) << "the map marks bank 63";
  EXPECT_EQ(count_of(result.out, "Completed."), 0u);
}

// What the owner of a worn cartridge sees: with bank bit 5 dead and a 128 KiB image, banks 94 and
// 95 read what was written to banks 126 and 127; with bit 3 of 64 bytes worn, the bytes where the
// image has it 0 read 1 there.
TEST(VerifyTest, TheDiagnosisNamesADeadBankBitAndAStuckDataBit) {
  std::vector<std::uint8_t> image = sim::sample_rom(2 * kBank);
  {
    Rig rig;
    sim::BoardConfig config;
    config.cartridge.deadBankBits = 0x20;
    rig.add_board(3, config);
    RunResult result = rig.flash(image, verify());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.out.find("Bank bit 5 (0x20) seems not to reach the cartridge: banks 94 and 95 read what was "
                              "written to banks 126 and 127.\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(count_of(result.out, "bad contact"), 0u);
  }
  {
    Rig rig;
    sim::BoardConfig config;
    config.cartridge.stuckFrom = kTopBankStart + 0x4000;
    config.cartridge.stuckLength = 64;
    config.cartridge.stuckMask = 0x08;
    rig.add_board(3, config);
    RunResult result = rig.flash(image, verify());
    EXPECT_EQ(result.exitCode, 1);
    unsigned zeros = 0;
    for (std::uint32_t i = 0; i < 64; ++i) zeros += (image[kBank + 0x4000 + i] & 0x08) == 0;
    std::uint32_t first = 0;
    while ((image[kBank + 0x4000 + first] & 0x08) != 0) ++first;
    char line[128];
    std::snprintf(line, sizeof line, "\nData bit 3 stays 1 in %u bytes of bank 127 from 0x%04X: a worn cell", zeros,
                  0x4000 + first);
    EXPECT_NE(result.out.find(line), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\n  112  ...............X\n"), std::string::npos) << result.out;
  }
}

TEST(VerifyTest, AShortBlockReadIsTriedAgainBeforeItCounts) {
  Rig rig;
  sim::BoardConfig config;
  config.faults.shortBlockReadAt = kIdentifyAndEraseReads + 500;
  config.faults.shortBlockReads = 3;
  config.faults.oddReadLength = 20;
  sim::Board& board = rig.add_board(3, config);
  RunResult result = rig.flash(sim::sample_rom(kBank), verify());
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("Verified: "), std::string::npos);
  EXPECT_EQ(test::count_units(board, protocol::kBlockRead), kIdentifyAndEraseReads + 1151 + 3);
}

// Only the bare start asks for a drop: --verify with nothing after it is a script's mistake.
TEST(VerifyTest, WithoutAFileItIsRefusedAndTouchesNothing) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  RunResult result = rig.run(verify());
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "ws-flasher: no ROM file after --verify: name one after the options. See ws-flasher --help.\n");
  EXPECT_TRUE(board.log().empty());
  EXPECT_FALSE(rig.exists("config.ini"));
}

class ReadTest : public testing::Test {
 protected:
  // A board whose cartridge holds a known image in its top two banks.
  sim::Board& board_with_content() {
    sim::Board& board = rig_.add_board(3);
    content_ = sim::sample_rom(cart::kFlashSize, 7);
    board.set_flash(content_);
    return board;
  }
  Rig rig_;
  std::vector<std::uint8_t> content_;
};

TEST_F(ReadTest, TheTopOfTheCartridgeLandsInTheFileAndNoFlashCommandIsSent) {
  sim::Board& board = board_with_content();
  RunResult result = rig_.run({{"--read", "out.bin", "128K"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("\n\nReading the cartridge into out.bin\nThis takes about "), std::string::npos);
  EXPECT_NE(result.out.find(kBar + "\n" + digests_of(rig_, "out.bin") + test::kCompleted), std::string::npos)
      << result.out;
  std::string file = rig_.read_file("out.bin");
  std::vector<std::uint8_t> expected = top_of(content_, 2 * kBank);
  EXPECT_TRUE(std::vector<std::uint8_t>(file.begin(), file.end()) == expected) << "size " << file.size();
  EXPECT_EQ(test::count_units(board, protocol::kFlashCycle), 0u);
  EXPECT_EQ(test::count_units(board, protocol::kDataFrame), 0u);
  // Every block once, then one of each bank again for the spot check.
  EXPECT_EQ(test::count_units(board, protocol::kBlockRead), 2048u + 2u);
  EXPECT_EQ(files_starting(rig_, "out.bin.part"), std::vector<std::string>{});
  sim::BoardSnapshot after = board.snapshot();
  EXPECT_TRUE(after.doneLed);
  EXPECT_FALSE(after.powered);
  EXPECT_TRUE(after.errors.empty()) << after.errors.front();
}

// A game of 128 KiB at the top of the cartridge, read with a size that matches its footer or not.
struct FooterCase {
  const char* name;
  const char* size;
  bool spoilt;  // one byte of the game differs from what its checksum was made over
  bool tried;   // the size is the footer's own, so its checksum line is shown
};

[[maybe_unused]] void PrintTo(const FooterCase& c, std::ostream* out) { *out << c.name; }

class ReadFooterTest : public testing::TestWithParam<FooterCase> {};

TEST_P(ReadFooterTest, TheChecksumIsTriedWhenTheSizeIsTheFootersOwn) {
  const FooterCase& c = GetParam();
  Rig rig;
  sim::Board& board = rig.add_board(3);
  std::vector<std::uint8_t> game = sim::sample_rom(2 * kBank, 4);
  unsigned stored = game[game.size() - 2] | game[game.size() - 1] << 8;
  if (c.spoilt) game[0x1234] = static_cast<std::uint8_t>(game[0x1234] + 1);
  board.set_flash(e2e::flash_holding(game));
  RunResult result = rig.run({{"--read", "out.bin", c.size}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  std::string digests = digests_of(rig, "out.bin");
  EXPECT_EQ(digests.size(), 64u) << digests;
  if (!c.tried) {
    EXPECT_EQ(result.out.find("Checksum: "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(kBar + "\n" + digests + test::kCompleted), std::string::npos) << result.out;
    return;
  }
  char line[96];
  std::snprintf(line, sizeof line, "Checksum: stored 0x%04X, computed 0x%04X: %s\n", stored,
                (stored + (c.spoilt ? 1u : 0u)) & 0xFFFFu, c.spoilt ? "mismatch" : "ok");
  EXPECT_NE(result.out.find(kBar + "\n" + line + digests + test::kCompleted), std::string::npos) << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ReadFooterTest,
    testing::Values(FooterCase{"Holds", "128K", false, true}, FooterCase{"Spoilt", "128K", true, true},
                    FooterCase{"Larger", "256K", false, false}, FooterCase{"Smaller", "64K", false, false}),
    [](const testing::TestParamInfo<FooterCase>& info) { return std::string(info.param.name); });

// Without a size, the cartridge's footer gives it; with no size there it can hold, all 8 MiB.
TEST(ReadSizeTest, WithoutASizeTheFooterGivesIt) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  std::vector<std::uint8_t> game = sim::sample_rom(2 * kBank, 6);
  board.set_flash(e2e::flash_holding(game));
  RunResult result = rig.run({{"--read", "out.bin"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("\n\nThe cartridge's footer gives its size: 128 KiB.\n\nReading the cartridge into out.bin\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(rig.read_file("out.bin"), std::string(game.begin(), game.end()));
  EXPECT_NE(result.out.find(": ok\nCRC32: "), std::string::npos) << "the game's own checksum";
}

TEST(ReadSizeTest, AFooterWithNoSizeItCanHoldReadsTheWholeFlash) {
  for (std::uint8_t code : {std::uint8_t{0xFF}, std::uint8_t{0x09}}) {
    Rig rig;
    sim::Board& board = rig.add_board(3);
    std::vector<std::uint8_t> flash(cart::kFlashSize, 0xFF);
    flash[flash.size() - rom_image::kFooterLength + rom_image::kRomSize] = code;  // 0x09: 16 MiB
    board.set_flash(flash);
    RunOptions options{{"--read", "out.bin"}};
    options.interruptWhen = "[#";  // the whole 8 MiB would take a while
    RunResult result = rig.run(options);
    EXPECT_NE(result.out.find("\n\nThe cartridge's footer gives no size it can hold: reading all 8 MiB.\n\nReading "),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.exitCode, 130);
    EXPECT_FALSE(rig.exists("out.bin"));
  }
}

TEST_F(ReadTest, AnInterruptLeavesNoFileAndAnEarlierOneAsItWas) {
  sim::Board& board = board_with_content();
  rig_.write_file("out.bin", {'o', 'l', 'd'});
  RunOptions options{{"--force", "--read", "out.bin", "1M"}};
  options.interruptWhen = "[#";
  options.interruptAfterMs = 300;
  RunResult result = rig_.run(options);
  EXPECT_EQ(result.exitCode, 130);
  EXPECT_EQ(count_of(result.out, "Completed."), 0u);
  EXPECT_EQ(rig_.read_file("out.bin"), "old");
  EXPECT_EQ(files_starting(rig_, "out.bin.part"), std::vector<std::string>{});
  EXPECT_EQ(test::units(board).back(), test::Unit{'.'});
  EXPECT_TRUE(board.snapshot().pendingUnit.empty());
}

// A ROM dropped on a shortcut that ends in --read names a file that exists: it is refused before
// any port is opened, and keeps its bytes. --force replaces it with the dump; a new name needs none.
TEST(ReadArgumentsTest, AFileThatExistsIsReplacedOnlyWithForce) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  const std::vector<std::uint8_t> cartridge = sim::sample_rom(cart::kFlashSize, 6);
  board.set_flash(cartridge);
  const std::vector<std::uint8_t> rom = sim::sample_rom(65536, 2);
  rig.write_file("game.ws", rom);
  RunResult refused = rig.run({{"--read", "game.ws"}});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_EQ(refused.err,
            "ws-flasher: --read game.ws: this file exists, and the dump would replace it; name a new file, or add "
            "--force to replace it. See ws-flasher --help.\n");
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(rig.read_file("game.ws"), std::string(rom.begin(), rom.end()));
  EXPECT_TRUE(board.log().empty()) << "no port opened";
  EXPECT_FALSE(rig.exists("config.ini"));

  RunResult forced = rig.run({{"--force", "--read", "game.ws", "64K"}});
  EXPECT_EQ(forced.exitCode, 0) << forced.out;
  EXPECT_EQ(rig.read_file("game.ws"), std::string(cartridge.end() - 65536, cartridge.end()));
  RunResult fresh = rig.run({{"--read", "new.bin", "64K"}});
  EXPECT_EQ(fresh.exitCode, 0) << fresh.out;
  EXPECT_TRUE(rig.exists("new.bin"));
}

TEST_F(ReadTest, ABlockThatStaysShortEndsTheReadWithNoFile) {
  sim::BoardConfig config;
  config.faults.shortBlockReadAt = 700;
  config.faults.shortBlockReads = 4;
  config.faults.oddReadLength = 10;
  sim::Board& board = rig_.add_board(3, config);
  RunResult result = rig_.run({{"--read", "out.bin", "64K"}});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.out.find("\n\nReading has failed at bank 127, offset 0xAEC0: the board sent 10 of the 64 bytes, 4 "
                            "times. Nothing was saved.\n"),
            std::string::npos)
      << result.out;
  EXPECT_FALSE(rig_.exists("out.bin"));
  EXPECT_EQ(files_starting(rig_, "out.bin.part"), std::vector<std::string>{});
  EXPECT_TRUE(board.snapshot().errorLed);
  EXPECT_FALSE(board.snapshot().powered);
}

TEST_F(ReadTest, AFileThatCannotBeCreatedIsSaidBeforeAnyBlockIsRead) {
  sim::Board& board = rig_.add_board(3);
  RunResult result = rig_.run({{"--read", "no-such-dir/out.bin", "64K"}});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.out.find("no-such-dir/out.bin \nThe folder for this file does not exist. Nothing was read.\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(test::count_units(board, protocol::kBlockRead), 0u);
}

// Refused as the command line is, before any settings file or port is touched: status 2, one line
// on standard error.
TEST(ReadArgumentsTest, ABadSizeOrNoFileIsRefusedBeforeAnyPortIsOpened) {
  struct Case {
    std::vector<std::string> args;
    const char* said;
  };
  const Case cases[] = {
      {{"--read"}, "ws-flasher: --read needs a file after it. See ws-flasher --help.\n"},
      {{"--read", "out.bin", "3K"}, "ws-flasher: 3K: not a size to read; "},
      {{"--read", "out.bin", "0"}, "ws-flasher: 0: not a size to read; "},
      {{"--read", "out.bin", "9M"}, "ws-flasher: 9M: not a size to read; "},
      {{"--read", "out.bin", "1.5M"}, "ws-flasher: 1.5M: not a size to read; "},
      {{"--read", "out.bin", "65537"}, "ws-flasher: 65537: not a size to read; "},
      {{"--read", "out.bin", "1MB"}, "ws-flasher: 1MB: not a size to read; "},
  };
  for (const Case& c : cases) {
    Rig rig;
    sim::Board& board = rig.add_board(8);
    RunResult result = rig.run({c.args});
    EXPECT_EQ(result.exitCode, 2) << c.said;
    EXPECT_EQ(result.err.rfind(c.said, 0), 0u) << result.err;
    EXPECT_EQ(count_of(result.err, "\n"), 1u) << "one line";
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(board.log().empty());
    EXPECT_FALSE(rig.exists("out.bin"));
  }
}


// Boards that do not keep up, or say more than they were asked: every pass still saves and
// compares only blocks that are exactly their own 64 bytes.
struct PassFault {
  const char* name;
  std::uint64_t deafAfterBlockUs;
  std::uint64_t surplusAt;
  std::uint64_t stallAt;
  std::uint64_t doubleAckAtLastFrame;
  bool pacedLine;  // the pass says it goes on paced
  // A stall is no slow board: the pass tries the answers' pace again once, and stays there. A
  // slow board falls behind again each time, over stretches that double.
  unsigned pacedLines;
  unsigned fastAgainLines;
};

[[maybe_unused]] void PrintTo(const PassFault& c, std::ostream* out) { *out << c.name; }

const PassFault kPassFaults[] = {
    {"SlowBoard", 3000, 0, 0, 0, true, 4, 3},
    {"OneSurplusByte", 0, 30, 0, 0, false, 0, 0},
    {"AStall", 0, 0, 40, 0, true, 1, 1},
    {"DoubledLastAcknowledge", 0, 0, 0, 1, false, 0, 0},
};

class PassFaultTest : public testing::TestWithParam<PassFault> {};

sim::BoardConfig config_of(const PassFault& fault, std::size_t image_size) {
  sim::BoardConfig config;
  config.faults.deafAfterBlockUs = fault.deafAfterBlockUs;
  config.faults.surplusByteAtBlockRead = fault.surplusAt;
  config.faults.stallAtBlockRead = fault.stallAt;
  if (fault.doubleAckAtLastFrame != 0) config.faults.doubleAckAtFrame = image_size / 64;
  return config;
}

TEST_P(PassFaultTest, ReadSavesTheRightBytes) {
  const PassFault& fault = GetParam();
  Rig rig;
  std::vector<std::uint8_t> flash = sim::sample_rom(cart::kFlashSize);
  sim::BoardConfig config = config_of(fault, 0);
  config.startPowered = true;
  sim::Board& board = rig.add_board(3, config);
  board.set_flash(flash);
  RunResult result = rig.run({{"--read", "dump.bin", "128K"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find(test::kCompleted), std::string::npos) << result.out;
  std::vector<std::uint8_t> top = top_of(flash, 2 * kBank);
  EXPECT_EQ(rig.read_file("dump.bin"), std::string(top.begin(), top.end()));
  EXPECT_EQ(count_of(result.out, "does not keep up"), fault.pacedLines) << result.out;
  EXPECT_EQ(count_of(result.out, "Trying the board's own pace again"), fault.fastAgainLines) << result.out;
  if (fault.pacedLine) {
    // The estimate for the rest is at the paced rate: many times the whole pass's at the fast one.
    unsigned whole = 0;
    unsigned rest = 0;
    std::size_t before = result.out.find("This takes about ");
    std::size_t after = result.out.find("going on with a pause after each block.\nThe rest takes about ");
    ASSERT_NE(before, std::string::npos) << result.out;
    ASSERT_NE(after, std::string::npos) << result.out;
    EXPECT_EQ(std::sscanf(result.out.c_str() + before, "This takes about %u s.", &whole), 1);
    EXPECT_EQ(std::sscanf(result.out.c_str() + result.out.find("The rest", after), "The rest takes about %u s.", &rest), 1);
    EXPECT_GT(rest, 3 * whole) << result.out;
  }
}

TEST_P(PassFaultTest, VerifyPassesAGoodCartridge) {
  const PassFault& fault = GetParam();
  Rig rig;
  std::vector<std::uint8_t> image = sim::sample_rom(kBank);
  sim::BoardConfig config = config_of(fault, image.size());
  // Counted from the verify's first block read.
  if (config.faults.surplusByteAtBlockRead != 0) config.faults.surplusByteAtBlockRead += kIdentifyAndEraseReads;
  if (config.faults.stallAtBlockRead != 0) config.faults.stallAtBlockRead += kIdentifyAndEraseReads;
  sim::Board& board = rig.add_board(3, config);
  RunResult result = rig.flash(image, verify());
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("Verified: the cartridge holds the image, byte for byte."), std::string::npos)
      << result.out;
  EXPECT_EQ(sim::check_flash(board.flash(), image).problem, "");
}

INSTANTIATE_TEST_SUITE_P(Faults, PassFaultTest, testing::ValuesIn(kPassFaults),
                         [](const testing::TestParamInfo<PassFault>& info) { return std::string(info.param.name); });

TEST(VerifyTest, ABoardThatStopsAnsweringEndsThePassWithinSeconds) {
  Rig rig;
  sim::BoardConfig config;
  // From the verify's first block read on, every block read brings nothing.
  config.faults.shortBlockReadAt = kIdentifyAndEraseReads + 1;
  config.faults.shortBlockReads = 1000000;
  config.faults.oddReadLength = 0;
  rig.add_board(3, config);
  RunResult result = rig.flash(sim::sample_rom(kBank), verify());
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_NE(result.out.find("Verify stopped at bank 127, offset 0x0: the board sent 0 of the 64 bytes, 4 times."),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("Completed."), std::string::npos);
}


// Link faults that leave no block short: each --read ends with the right bytes, or fails with
// exit status 1, no file and no "Completed.". A 256 KiB dump of 4096 blocks; the read with SIZE
// given makes no footer read first.
struct LinkFault {
  const char* name;
  std::uint64_t deafAfterBankEndUs;
  std::uint64_t splitAnswerGapUs;
  std::uint64_t noiseBeforeBlockRead;
  std::uint64_t ignoreEveryNthAddress;
  std::uint64_t lateTailUs;  // the noisy answer's tail this late, after the next request went out
};

[[maybe_unused]] void PrintTo(const LinkFault& c, std::ostream* out) { *out << c.name; }

const LinkFault kLinkFaults[] = {
    {"DeafAtEachBanksEnd", 1000, 0, 0, 0, 0},
    {"SplitAnswersWithNoiseBeforeBlock100", 0, 2000, 100, 0, 0},
    {"NoiseBeforeTheLastBlock", 0, 0, 4096, 0, 0},
    {"SplitAnswersWithNoiseBeforeTheLastBlock", 0, 2000, 4096, 0, 0},
    {"EveryHundredthAddressIgnored", 0, 0, 0, 100, 0},
    // The noisy answer's tail comes after the next request went out: the surplus shows in the
    // block after, and makes the block before it as suspect.
    {"SplitAnswersNoiseAndATail30msLate", 0, 2000, 100, 0, 30000},
    {"SplitAnswersNoiseAndATail5msLate", 0, 2000, 100, 0, 5000},
    {"SplitAnswersNoiseAndATailLateInTheLastBlockOfABank", 0, 2000, 1024, 0, 30000},
    {"SplitAnswersNoiseAndATailLateInTheLastBlock", 0, 2000, 4096, 0, 30000},
};

class LinkFaultTest : public testing::TestWithParam<LinkFault> {};

TEST_P(LinkFaultTest, ADumpIsRightOrNotSaved) {
  const LinkFault& fault = GetParam();
  Rig rig;
  sim::BoardConfig config;
  config.startPowered = true;
  config.faults.deafAfterBankEndUs = fault.deafAfterBankEndUs;
  config.faults.splitAnswerGapUs = fault.splitAnswerGapUs;
  config.faults.noiseBeforeBlockRead = fault.noiseBeforeBlockRead;
  config.faults.ignoreEveryNthAddress = fault.ignoreEveryNthAddress;
  config.faults.lateTailUs = fault.lateTailUs;
  sim::Board& board = rig.add_board(3, config);
  std::vector<std::uint8_t> flash = sim::sample_rom(cart::kFlashSize, 6);
  board.set_flash(flash);
  RunResult result = rig.run({{"--read", "dump.bin", "256K"}});
  if (result.exitCode == 0) {
    EXPECT_NE(result.out.find(test::kCompleted), std::string::npos) << result.out;
    std::vector<std::uint8_t> top = top_of(flash, 4 * kBank);
    std::string got = rig.read_file("dump.bin");
    std::size_t wrong = 0;
    for (std::size_t block = 0; block < top.size() / 64; ++block) {
      wrong += got.compare(block * 64, 64, std::string(top.begin() + block * 64, top.begin() + block * 64 + 64)) != 0;
    }
    EXPECT_EQ(wrong, 0u) << "blocks saved wrong";
  } else {
    EXPECT_EQ(result.exitCode, 1) << result.out;
    EXPECT_EQ(count_of(result.out, "Completed."), 0u);
    EXPECT_FALSE(rig.exists("dump.bin"));
  }
  EXPECT_EQ(result.exitCode, 0) << "each of these can be read right: " << result.out;
}

INSTANTIATE_TEST_SUITE_P(Faults, LinkFaultTest, testing::ValuesIn(kLinkFaults),
                         [](const testing::TestParamInfo<LinkFault>& info) { return std::string(info.param.name); });


// A failed pass takes little more than a clean one: the first differences are confirmed with
// every care, and once they hold the fast reads are trusted. Counted in the board's block reads,
// which the time follows: a clean compare of 256 KiB reads 4096 blocks and 124 below.
TEST(FailedPassTest, EndsInAboutTheTimeOfACleanOne) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> flash;
    const char* says;
  };
  const std::vector<std::uint8_t> image = sim::sample_rom(4 * kBank, 1);
  const Case cases[] = {
      {"blank", std::vector<std::uint8_t>(cart::kFlashSize, 0xFF),
       "The cartridge reads erased (0xFF) throughout the image's banks: it is blank.\n"},
      {"another game", e2e::flash_holding(sim::sample_rom(4 * kBank, 2)),
       "Whole banks differ, with no pattern of a line or a cell: the cartridge holds a different image.\n"},
  };
  for (const Case& c : cases) {
    Rig rig;
    sim::Board& board = rig.add_board(3);
    board.set_flash(c.flash);
    rig.write_file("game.ws", image);
    RunResult result = rig.run({{"--compare", "game.ws"}});
    EXPECT_EQ(result.exitCode, 1) << c.name;
    EXPECT_NE(result.out.find("\nThe cartridge differs at bank 124, offset 0x0000: 4096 of 4096 blocks differ.\n"),
              std::string::npos)
        << c.name << "\n" << result.out;
    EXPECT_LE(test::count_units(board, protocol::kBlockRead), 4096u + 124u + 16u * 3u) << c.name;
    EXPECT_NE(result.out.find(c.says), std::string::npos) << result.out;
    EXPECT_EQ(count_of(result.out, "bad contact"), 0u) << result.out;
  }
}

// A difference whose confirming re-read never comes whole is a block that cannot be read: the
// verify says so, and names no difference.
TEST(FailedPassTest, AConfirmationThatCannotBeReadIsNoDifference) {
  Rig rig;
  std::vector<std::uint8_t> image = sim::sample_rom(kBank);
  sim::BoardConfig config;
  config.cartridge.stuckFrom = kTopBankStart;  // the verify's first block differs
  config.cartridge.stuckLength = 1;
  config.cartridge.stuckMask = static_cast<std::uint8_t>(~image[0]);
  // ...and no re-read of it comes whole. Block 0 is handed on, and confirmed, once block 1 has
  // come clean after it: its confirmation's reads are the third on.
  config.faults.shortBlockReadAt = kIdentifyAndEraseReads + 3;
  config.faults.shortBlockReads = 3;
  rig.add_board(3, config);
  RunResult result = rig.flash(image, verify());
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_NE(result.out.find("\n\nVerify stopped at bank 127, offset 0x0: the cartridge could not be read there, after "
                            "every try.\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(count_of(result.out, "differ"), 0u) << result.out;
  EXPECT_EQ(count_of(result.out, "Completed."), 0u);
}


// A cartridge that holds the image in its top banks compares whole, whatever the banks below hold:
// flashed elsewhere, or a mask ROM that mirrors its image through them.
TEST(CompareImageBanksTest, TheBanksBelowAreNotCompared) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  std::vector<std::uint8_t> image = sim::sample_rom(2 * kBank, 3);
  std::vector<std::uint8_t> flash = sim::sample_rom(cart::kFlashSize, 4);  // another game throughout
  std::copy(image.begin(), image.end(), flash.end() - static_cast<std::ptrdiff_t>(image.size()));
  board.set_flash(flash);
  rig.write_file("game.ws", image);
  RunResult result = rig.run({{"--compare", "game.ws"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("\nThe cartridge holds the image, byte for byte.\n"), std::string::npos) << result.out;
  EXPECT_EQ(test::count_units(board, protocol::kBlockRead), 2048u);
}

// Bank bit 0 does not reach the cartridge: banks 126 and 127 are one bank, which holds both
// halves of the image ANDed. Named within the time of a clean pass.
TEST(VerifyTest, ADeadBankBitZeroIsNamedAsTwoBanksWrittenIntoOne) {
  Rig rig;
  sim::BoardConfig config;
  config.cartridge.deadBankBits = 0x01;
  sim::Board& board = rig.add_board(3, config);
  RunResult result = rig.flash(sim::sample_rom(2 * kBank), verify());
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_NE(result.out.find("Bank bit 0 (0x01) seems not to reach the cartridge: banks 126 and 127 read the same "
                            "bytes, the two halves of the image ANDed"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(count_of(result.out, "not erased"), 0u) << result.out;
  EXPECT_LE(test::count_units(board, protocol::kBlockRead), kIdentifyAndEraseReads + 2048u + 126u + 16u * 3u);
}

}  // namespace
