// The read of the cartridge into a file, as its result, the banks it hands on and its events show.
#include <gtest/gtest.h>

#include <vector>

#include "board/protocol.h"
#include "board_fixture.h"
#include "cartridge/dump.h"
#include "cartridge/geometry.h"
#include "cartridge/rom_image.h"
#include "recorded_events.h"

namespace {

constexpr std::uint32_t kBank = cart::kBankSize;

struct Kept final : BankKeeper {
  std::vector<std::uint8_t> bytes;
  int banksAccepted = 1000;  // refuses the banks after this many

  bool keep(const std::uint8_t* bank, std::size_t length) override {
    if (banksAccepted-- <= 0) return false;
    bytes.insert(bytes.end(), bank, bank + length);
    return true;
  }
};

class DumpTest : public test::BoardFixture {
 protected:
  sim::Board& board_with_pattern() {
    flash_.assign(cart::kFlashSize, 0xFF);
    for (std::uint32_t i = 125 * kBank; i < cart::kFlashSize; ++i) flash_[i] = static_cast<std::uint8_t>(i * 31 + i / 509);
    return connect_powered(flash_);
  }

  static Dump dump_;
  std::vector<std::uint8_t> flash_;
  test::RecordedEvents events_;
};
Dump DumpTest::dump_;

TEST_F(DumpTest, TheTopBanksAreHandedOnWholeAndTheSpotsAgree) {
  board_with_pattern();
  Kept kept;
  PassResult result = ws_read_dump(link_, 3, kept, &dump_, &events_);
  EXPECT_EQ(result.end, PassEnd::Done);
  EXPECT_TRUE(dump_.kept);
  EXPECT_EQ(kept.bytes, std::vector<std::uint8_t>(flash_.begin() + 125 * kBank, flash_.end()));
  EXPECT_EQ(events_.blocks, 3 * kBank / protocol::kBlockLength);
  EXPECT_EQ(dump_.sums.bytes, 3u * kBank);
  EXPECT_EQ(ws_first_disagreeing_bank(link_, dump_, 125), -1);
}

// An answer that carries the block before's tail at its start, its own first 64 bytes wrong: the
// dump is the cartridge's to the byte, and no fast read's bytes were taken for it.
TEST_F(DumpTest, AnAnswerThatStartsWithTheBlockBeforesTailIsNeverKept) {
  flash_.assign(cart::kFlashSize, 0xFF);
  for (std::uint32_t i = 125 * kBank; i < cart::kFlashSize; ++i) flash_[i] = static_cast<std::uint8_t>(i * 31 + i / 509);
  for (std::uint64_t faulted : {std::uint64_t{2}, std::uint64_t{1500}, std::uint64_t{3 * 1024}}) {
    SCOPED_TRACE(faulted);
    fake::reset();
    events_ = {};
    sim::BoardConfig config;
    config.startPowered = true;
    config.faults.tailBeforeBlockRead = faulted;
    connect(config).set_flash(flash_);
    Kept kept;
    ASSERT_EQ(ws_read_dump(link_, 3, kept, &dump_, &events_).end, PassEnd::Done);
    EXPECT_EQ(kept.bytes, std::vector<std::uint8_t>(flash_.begin() + 125 * kBank, flash_.end()));
    EXPECT_EQ(events_.count("paced"), 0u) << "the bad answer was read again, never taken and contradicted";
  }
}

TEST_F(DumpTest, ABankThatCannotBeKeptStopsTheReading) {
  board_with_pattern();
  Kept kept;
  kept.banksAccepted = 1;
  PassResult result = ws_read_dump(link_, 3, kept, &dump_, &events_);
  EXPECT_EQ(result.end, PassEnd::Stopped);
  EXPECT_FALSE(dump_.kept);
  EXPECT_EQ(kept.bytes.size(), kBank);
  EXPECT_EQ(events_.blocks, 2 * kBank / protocol::kBlockLength) << "no block read past the refused bank";
}

// A spot that reads otherwise than it was taken, even with every care, names its bank.
TEST_F(DumpTest, ASpotThatReadsOtherwiseNamesItsBank) {
  sim::Board& board = board_with_pattern();
  Kept kept;
  ASSERT_EQ(ws_read_dump(link_, 3, kept, &dump_, &events_).end, PassEnd::Done);
  flash_[126 * kBank + spot_offset(126) + 5] ^= 0x01;
  board.set_flash(flash_);
  EXPECT_EQ(ws_first_disagreeing_bank(link_, dump_, 125), 126);
}

TEST_F(DumpTest, TheFooterNamesTheSizeOnlyWhenTheFlashCanHoldIt) {
  struct Case {
    std::uint8_t code;
    std::uint32_t bytes;
  };
  for (Case c : {Case{0x03, 1u << 20}, Case{0x08, 8u << 20}, Case{0x09, 0}, Case{0xFF, 0}}) {
    sim::Board& board = board_with_pattern();
    flash_[cart::kFlashSize - rom_image::kFooterLength + rom_image::kRomSize] = c.code;
    board.set_flash(flash_);
    EXPECT_EQ(ws_footer_size(link_), c.bytes) << int{c.code};
  }
}

}  // namespace
