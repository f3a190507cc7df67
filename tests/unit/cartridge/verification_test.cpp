// The check of the cartridge against the image, as its result and its events show it: no
// console words here, they are the program's.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "board/protocol.h"
#include "board_fixture.h"
#include "cartridge/geometry.h"
#include "fake_platform.h"
#include "cartridge/verification.h"
#include "recorded_events.h"

namespace {

constexpr std::uint32_t kBank = cart::kBankSize;

class VerificationTest : public test::BoardFixture {
 protected:
  // A powered board with the two-bank image in banks 126 and 127 and every other bank erased,
  // but for the changes a case makes.
  sim::Board& board_with_image() {
    flash_.assign(cart::kFlashSize, 0xFF);
    std::copy(image_.begin(), image_.end(), flash_.begin() + 126 * kBank);
    return connect_powered(flash_);
  }

  VerifyResult check(sim::Board& board, Check kind, const BanksBelow* below = nullptr, std::uint32_t size = 2 * kBank) {
    board.set_flash(flash_);
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    std::fwrite(image_.data(), 1, image_.size(), file);
    VerifyResult result;
    ws_check_image(link_, file, size, kind, below, &events_, &result);
    std::fclose(file);
    return result;
  }

  std::vector<std::uint8_t> image_ = [] {
    std::vector<std::uint8_t> image(2 * kBank);
    for (std::uint32_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return image;
  }();
  std::vector<std::uint8_t> flash_;
  test::RecordedEvents events_;
};

TEST_F(VerificationTest, ACartridgeThatHoldsTheImageChecksCleanAndTellsEveryBlock) {
  sim::Board& board = board_with_image();
  VerifyResult result = check(board, Check::Verify);
  EXPECT_EQ(result.pass.end, PassEnd::Done);
  EXPECT_TRUE(result.imageRead);
  EXPECT_EQ(result.bad, 0u);
  EXPECT_EQ(result.blocks, 2 * cart::kBlocksPerBank + 126) << "the image's blocks, then a block of each bank below";
  EXPECT_EQ(result.blocks, check_blocks(2 * kBank, Check::Verify));
  EXPECT_EQ(events_.blocks, result.blocks);
  EXPECT_EQ(diagnose(result.differences).verdict, Verdict::None);
}

// An answer that carries the block before's tail at its start: the verify passes without ever
// comparing the wrong bytes (which would cost a confirmation and the paced pass that follows it).
TEST_F(VerificationTest, AnAnswerThatStartsWithTheBlockBeforesTailIsNeverCompared) {
  flash_.assign(cart::kFlashSize, 0xFF);
  std::copy(image_.begin(), image_.end(), flash_.begin() + 126 * kBank);
  for (std::uint64_t faulted : {std::uint64_t{5}, std::uint64_t{1100}}) {
    SCOPED_TRACE(faulted);
    fake::reset();
    events_ = {};
    sim::BoardConfig config;
    config.startPowered = true;
    config.faults.tailBeforeBlockRead = faulted;
    sim::Board& board = connect(config);
    const VerifyResult result = check(board, Check::Verify);
    EXPECT_EQ(result.pass.end, PassEnd::Done);
    EXPECT_EQ(result.bad, 0u);
    EXPECT_EQ(events_.count("paced"), 0u) << "no wrong bytes were compared";
  }
}

TEST_F(VerificationTest, AFlippedBitIsOneConfirmedDifferenceWithItsPlace) {
  sim::Board& board = board_with_image();
  flash_[127 * kBank + 0x4001] ^= 0x10;
  VerifyResult result = check(board, Check::Verify);
  EXPECT_EQ(result.bad, 1u);
  EXPECT_EQ(result.firstBadBank, 127);
  EXPECT_EQ(result.firstBadOffset, 0x4000u);
  EXPECT_EQ(result.differences.bytes, 1u);
  EXPECT_EQ(diagnose(result.differences).verdict, Verdict::OneByte);
  EXPECT_EQ(events_.blocks, result.blocks) << "a difference is a block done too";
}

// Bank 124 is bank 126 through bank bit 1: a line that does not reach the cartridge wrote the
// image's first bank there too.
TEST_F(VerificationTest, ABankBelowThatHoldsAnImageBankNamesTheBitBetweenThem) {
  sim::Board& board = board_with_image();
  std::copy(image_.begin(), image_.begin() + kBank, flash_.begin() + 124 * kBank);
  VerifyResult result = check(board, Check::Verify);
  EXPECT_EQ(result.bad, 1u);
  EXPECT_EQ(result.differences.foldBit[124], 1);
  EXPECT_EQ(diagnose(result.differences).foldBit, 1);
}

TEST_F(VerificationTest, ACompareReadsTheImagesBanksAlone) {
  sim::Board& board = board_with_image();
  flash_[3 * kBank] = 0x00;  // another game's leftovers below
  VerifyResult result = check(board, Check::Compare);
  EXPECT_EQ(result.bad, 0u);
  EXPECT_EQ(result.blocks, 2 * cart::kBlocksPerBank);
  EXPECT_EQ(result.blocks, check_blocks(2 * kBank, Check::Compare));
}

// A quick erase leaves the banks below as they were: they must read as sampled, and erased only
// from the erase's start up.
TEST_F(VerificationTest, TheBanksBelowAQuickEraseMustReadAsTheyWereSampled) {
  sim::Board& board = board_with_image();
  flash_[3 * kBank] = 0x00;
  board.set_flash(flash_);
  static BanksBelow below;
  below = BanksBelow{};
  ASSERT_EQ(ws_sample_banks_below(link_, 2 * kBank, &below, &events_).end, PassEnd::Done);
  EXPECT_TRUE(below.sampled);
  EXPECT_EQ(below.first[3][0], 0x00);
  below.erasedFrom = 120 * kBank;
  EXPECT_EQ(check(board, Check::Verify, &below).bad, 0u);

  flash_[3 * kBank] = 0xFF;  // what the erase should have kept is gone
  VerifyResult changed = check(board, Check::Verify, &below);
  EXPECT_EQ(changed.bad, 1u);
  EXPECT_EQ(changed.firstBadBank, 3);
}

// A sector that holds the image's start may begin below it: the bank it erased there must read
// erased, not as it was sampled before.
TEST_F(VerificationTest, ABankBelowThatTheImagesFirstSectorErasedMustReadErased) {
  sim::Board& board = board_with_image();
  flash_[125 * kBank] = 0x11;
  board.set_flash(flash_);
  static BanksBelow below;
  below = BanksBelow{};
  ASSERT_EQ(ws_sample_banks_below(link_, 2 * kBank, &below, &events_).end, PassEnd::Done);
  flash_[125 * kBank] = 0xFF;  // the 128 KiB sector of banks 125 and 126, erased
  below.erasedFrom = 125 * kBank;
  EXPECT_EQ(check(board, Check::Verify, &below).bad, 0u);
}

TEST_F(VerificationTest, AnImageFileShorterThanItsSizeIsNotReadToItsEnd) {
  sim::Board& board = board_with_image();
  image_.resize(kBank + 100);
  VerifyResult result = check(board, Check::Verify);
  EXPECT_FALSE(result.imageRead);
}

// A pass whose answers wait for an adapter's latency timer (62 bytes at once, the last 2 at the
// timer's tick) tells so once and still checks clean; answers that come at once tell nothing.
TEST_F(VerificationTest, AnswersHeldByALatencyTimerAreToldOnceAndTheCheckHolds) {
  for (std::uint64_t latencyUs : {16000u, 0u}) {
    SCOPED_TRACE(latencyUs);
    fake::reset();
    flash_.assign(cart::kFlashSize, 0xFF);
    std::copy(image_.begin(), image_.end(), flash_.begin() + 126 * kBank);
    sim::BoardConfig config;
    config.startPowered = true;
    config.line.latencyTimerUs = latencyUs;
    sim::Board& board = connect(config);
    events_ = {};
    VerifyResult result = check(board, Check::Compare);
    EXPECT_EQ(result.pass.end, PassEnd::Done);
    EXPECT_EQ(result.bad, 0u);
    EXPECT_EQ(events_.count("held answers"), latencyUs != 0 ? 1u : 0u);
    // Told after 256 of 2048 blocks: the rest at about 16 ms each.
    if (latencyUs != 0) EXPECT_GE(events_.heldRestUs, 1792u * 12000);
  }
}

}  // namespace
