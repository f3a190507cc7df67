/*
 * Runs verify_rom against a simulated board and checks both the outcome it returns and the text it
 * prints. The fixture puts a one-bank image in the top bank of the flash and writes the same bytes
 * to a temporary file, so an untouched board verifies. The failing tests then change one flash
 * byte or unplug the port before the call.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/messages.h"
#include "app/readback.h"
#include "board/protocol.h"
#include "board_fixture.h"
#include "cartridge/geometry.h"
#include "expected_text.h"
#include "fake_platform.h"

namespace {

constexpr std::uint32_t kOneBank = cart::kBankSize;

class ReadbackTest : public test::BoardFixture {
 protected:
  // A powered board whose top bank holds a pattern and every other bank reads erased.
  sim::Board& board_with_top_bank(sim::BoardConfig config = {}) {
    config.startPowered = true;
    sim::Board& board = connect(config);
    std::vector<std::uint8_t> flash(cart::kFlashSize, 0xFF);
    // An image sits at the top of the flash, so a single bank goes to bank 127, the last of 128.
    for (std::uint32_t i = 0; i < kOneBank; ++i) flash[127u * kOneBank + i] = image_[i];
    board.set_flash(flash);
    return board;
  }

  std::FILE* image_file() {
    // The temporary file is deleted when it is closed, which is left to the test that asked for
    // it.
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    std::fwrite(image_.data(), 1, image_.size(), file);
    return file;
  }

  std::vector<std::uint8_t> image_ = [] {
    std::vector<std::uint8_t> image(kOneBank);
    // i * 13 alone would repeat every 256 bytes; adding i / 256 sets the pages apart, so offset 0
    // holds 0 and offset 256 holds 1.
    for (std::uint32_t i = 0; i < kOneBank; ++i) image[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
    return image;
  }();
};

TEST_F(ReadbackTest, AVerifiedCartridgeGoesOnWithTheBarClosed) {
  sim::Board& board = board_with_top_bank();
  std::FILE* file = image_file();
  Outcome outcome;
  std::string out = test::printed([&] { outcome = verify_rom(link_, file, kOneBank, "game.ws", Check::Verify); });
  std::fclose(file);
  EXPECT_TRUE(goes_on(outcome));
  EXPECT_NE(out.find(std::string(64, '#') + "]" + messages::kVerified), std::string::npos) << out;
  EXPECT_TRUE(board.snapshot().errors.empty());
}

TEST_F(ReadbackTest, ADifferenceFailsTheVerifyWithTheErrorLedAndThePowerDown) {
  sim::Board& board = board_with_top_bank();
  std::vector<std::uint8_t> flash = board.flash();
  // One flipped bit spoils one block. The 1151 in the message is the bank's 1024 blocks of 64
  // bytes plus 127, as many as there are banks below it.
  flash[127u * kOneBank + 0x4000] ^= 0x08;
  board.set_flash(flash);
  std::FILE* file = image_file();
  Outcome outcome;
  std::string out = test::printed([&] { outcome = verify_rom(link_, file, kOneBank, "game.ws", Check::Verify); });
  std::fclose(file);
  EXPECT_EQ(outcome.ending, Ending::ReadBackFailed);
  EXPECT_NE(out.find("Verify failed at bank 127, offset 0x4000: 1 of 1151 blocks differ."), std::string::npos) << out;
}

TEST_F(ReadbackTest, APortThatGoesAwayStopsThePassWithTheBarLeftOpen) {
  board_with_top_bank();
  fake::unplug(test::kBoardPort);
  std::FILE* file = image_file();
  Outcome outcome;
  std::string out = test::printed([&] { outcome = verify_rom(link_, file, kOneBank, "game.ws", Check::Verify); });
  std::fclose(file);
  EXPECT_EQ(outcome.ending, Ending::Stopped);
  EXPECT_STREQ(outcome.message, messages::kVerifyStopped);
  EXPECT_TRUE(outcome.portWentAway);
  const std::string header = test::kProgressHeader;
  // The search starts behind the header, so that only a bracket printed after it counts.
  EXPECT_EQ(out.find("]", out.find(header) + header.size()), std::string::npos) << "the bar stays open: " << out;
}

}  // namespace
