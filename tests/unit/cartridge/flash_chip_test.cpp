/*
 * Runs the identification and erase of the flash chip against a simulated cartridge, and checks
 * the recorded events, the commands sent and the state of the chip afterwards. An attempt reads
 * the top bank and the chip's codes, then erases and polls until the chip reads FF; rejected
 * codes, or an erase never seen busy, lead to a new attempt. Some tests call the erase wait
 * directly, with the chip marked as already seen busy. The flush tests use a scripted port
 * instead, where the moment each byte arrives decides the outcome.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "board/protocol.h"
#include "board_fixture.h"
#include "cartridge/erase_poll.h"
#include "cartridge/flash_chip.h"
#include "fake_platform.h"
#include "recorded_events.h"

namespace {

class IdentifyTest : public test::BoardFixture {
 protected:
  // The cartridge's first list holds the codes shown on successive attempts, and its second the
  // number of busy readings for successive erases. So {0, 0, 1} makes two erases that read FF at
  // once and a third that is busy for one reading.
  sim::Board& powered_board(sim::CartridgeConfig cartridge) {
    sim::BoardConfig config;
    config.startPowered = true;
    config.cartridge = cartridge;
    return connect(config);
  }
  // The identification and erase of a plain run: the whole chip.
  CartridgeResult identify_and_erase() {
    EraseScope scope;
    return ws_identify_and_erase(link_, &events_, &scope);
  }
  test::RecordedEvents events_;
};

// The erase's events from its beginning on.
std::vector<std::string> from(const std::vector<std::string>& lines, const std::string& first) {
  // The result includes the matching line itself and is empty when there is none, so callers check
  // its size before they index it.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == first) return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(i), lines.end());
  }
  return {};
}

// The two codes are bytes 0 and 2 of what the chip answers. The last two rejected rows lie one
// away from accepted codes, such as 0xC1 beside 0xC2 and 0x7F beside 0x7E, so a comparison that is
// not exact fails there.
struct IdCase {
  std::uint8_t manufacturer;
  std::uint8_t device;
  bool accepted;
};

// Any one of four comparisons accepts: byte 0 is 0xC2 or 0x01, or byte 2 is 0xA8 or 0x7E.
const IdCase kIdCases[] = {
    {0xC2, 0x7E, true}, {0xC2, 0x00, true}, {0x01, 0x00, true}, {0x01, 0x22, true},
    {0x20, 0xA8, true}, {0x20, 0x7E, true}, {0x00, 0xA8, true}, {0x20, 0x22, false},
    {0xFF, 0xFF, false}, {0x00, 0x00, false}, {0xC1, 0xA9, false}, {0x02, 0x7F, false},
};

TEST_F(IdentifyTest, AcceptsTheChipByEitherCodeAloneAndRetriesOtherwise) {
  for (const IdCase& c : kIdCases) {
    SCOPED_TRACE(testing::Message() << std::hex << int{c.manufacturer} << " " << int{c.device});
    fake::reset();
    // The case's codes first, then a chip that is accepted, so that a rejection ends.
    sim::Board& board = powered_board({{{c.manufacturer, c.device}, {0xC2, 0xA8}}, {2}, 0x00});
    // events_ outlives the loop's turns, so without this the counts of earlier cases would add up.
    // A rejected case shows two ids events, its own and the accepted chip's, but one erase, as a
    // rejection erases nothing.
    events_ = {};
    EXPECT_TRUE(is_done(identify_and_erase()));
    EXPECT_EQ(events_.count("ids"), c.accepted ? 1u : 2u);
    EXPECT_EQ(events_.count("rejected"), c.accepted ? 0u : 1u);
    EXPECT_EQ(board.snapshot().chipErases, 1);
    EXPECT_TRUE(board.snapshot().errors.empty());
  }
}

TEST_F(IdentifyTest, AnAttemptShowsTheTopBankThenTheCodesThenErases) {
  sim::Board& board = powered_board({{{0xC2, 0xA8}}, {2}, 0x00});
  // A copy taken before the erase, since afterwards the chip holds nothing but FF and the expected
  // top bank line could no longer be built.
  std::vector<std::uint8_t> flash = board.flash();
  // Bank 127 is the last 64 KB of the 8 MB flash: 127 * 0x10000 is 0x7F0000.
  std::size_t top = 127u * 0x10000u;
  char topBank[64];
  std::snprintf(topBank, sizeof topBank, "top bank %02X %02X %02X %02X %02X %02X", flash[top], flash[top + 1],
                flash[top + 2], flash[top + 3], flash[top + 4], flash[top + 5]);
  EXPECT_TRUE(is_done(identify_and_erase()));
  EXPECT_EQ(events_.lines, (std::vector<std::string>{topBank, "ids C2 00 A8 00 00 00", "chip erase", "poll 00",
                                                     "poll 00", "poll FF", "erased"}));
  for (std::uint8_t byte : board.flash()) ASSERT_EQ(byte, 0xFF);
}

TEST_F(IdentifyTest, TheAttemptSendsTheStandardCommandCyclesInOrder) {
  sim::Board& board = powered_board({{{0x01, 0x7E}}, {1}, 0x00});
  EXPECT_TRUE(is_done(identify_and_erase()));
  std::vector<std::vector<std::uint8_t>> cycles = test::units_starting(board, 0x85);
  // Ten cycles, each with its address high byte first and the value last. Three (AA, 55, 90) open
  // the chip's codes for reading, F0 puts it back to normal reading, and six (AA, 55, 80, AA, 55,
  // 10) erase the whole chip. The F0 must come before the erase sequence.
  std::vector<std::vector<std::uint8_t>> expected = {
      {0x85, 0x02, 0x0A, 0xAA, 0x00, 0xAA}, {0x85, 0x02, 0x05, 0x55, 0x00, 0x55}, {0x85, 0x02, 0x0A, 0xAA, 0x00, 0x90},
      {0x85, 0x02, 0x0A, 0xAA, 0x00, 0xF0},  // reset
      {0x85, 0x02, 0x0A, 0xAA, 0x00, 0xAA}, {0x85, 0x02, 0x05, 0x55, 0x00, 0x55}, {0x85, 0x02, 0x0A, 0xAA, 0x00, 0x80},
      {0x85, 0x02, 0x0A, 0xAA, 0x00, 0xAA}, {0x85, 0x02, 0x05, 0x55, 0x00, 0x55}, {0x85, 0x02, 0x0A, 0xAA, 0x00, 0x10},
  };
  EXPECT_EQ(cycles, expected);
  EXPECT_EQ(test::units_starting(board, 0x82),
            (std::vector<std::vector<std::uint8_t>>{{0x82, 0x02, 0x7F}, {0x82, 0x02, 0x00}}));
  EXPECT_EQ(test::units(board).front(), std::vector<std::uint8_t>{0x80});
}

// A first reading of FF cannot tell a finished erase from one that never began, because a blank
// chip reads the same. Only an erase with at least one busy reading counts. Each of the three
// erases here ends in a poll FF, and the third alone has a poll 00 before it.
TEST_F(IdentifyTest, AnEraseThatReadsErasedAtOnceIsDoneAgainUntilTheChipIsSeenBusy) {
  sim::Board& board = powered_board({{{0xC2, 0xA8}}, {0, 0, 1}, 0x00});
  EXPECT_TRUE(is_done(identify_and_erase()));
  EXPECT_EQ(board.snapshot().chipErases, 3);
  EXPECT_EQ(events_.count("chip erase"), 3u);
  EXPECT_EQ(events_.count("poll 00"), 1u) << "seen busy in the third erase alone";
  EXPECT_EQ(events_.count("poll FF"), 3u);
}

// The wait allows 400 readings. With 399 busy ones the 400th is the first to read FF, and it still
// counts.
TEST_F(IdentifyTest, EraseWaitPassesAfter399BusyReadings) {
  sim::Board& board = powered_board({{{0xC2, 0xA8}}, {399}, 0x00});
  EXPECT_TRUE(is_done(identify_and_erase()));
  EXPECT_EQ(events_.count("poll 00"), 399u);
  EXPECT_EQ(board.snapshot().flashMode, sim::Cartridge::Mode::Array);
  // 399 pauses of half a second: the chip had over 3 minutes 26 seconds.
  EXPECT_GT(fake::now_us(), 399u * 515000u);
}

// One busy reading more than the case above uses up the limit. The port is still there, so
// portGone stays false, and no data frame may go to a chip that has not finished erasing.
TEST_F(IdentifyTest, EraseWaitTimesOutAtThe400thBusyReading) {
  sim::Board& board = powered_board({{{0xC2, 0xA8}}, {400}, 0x00});
  CartridgeResult result = identify_and_erase();
  EXPECT_EQ(events_.count("poll 00"), 400u);
  EXPECT_EQ(result.end, CartridgeEnd::EraseTimedOut);
  EXPECT_FALSE(result.portGone);
  EXPECT_EQ(board.snapshot().frames, 0u);
}

TEST_F(IdentifyTest, AShortReadBeforeTheChipWasSeenBusyStartsANewAttempt) {
  sim::BoardConfig config;
  config.startPowered = true;
  // Polls are counted from 1, so the very first one comes back short. Nothing has shown the chip
  // busy by then, and the attempt is given up. The second erase takes the next entry of the list,
  // two busy readings, and completes.
  config.faults.oddReadAtErasePoll = 1;
  config.cartridge = {{{0xC2, 0xA8}}, {0, 2}, 0x00};
  sim::Board& board = connect(config);
  EXPECT_TRUE(is_done(identify_and_erase()));
  std::vector<std::string> erase = from(events_.lines, "chip erase");
  ASSERT_GE(erase.size(), 2u);
  EXPECT_EQ(erase[1], "short poll");
  EXPECT_EQ(board.snapshot().chipErases, 2);
  EXPECT_TRUE(board.snapshot().errors.empty());
}

TEST_F(IdentifyTest, AShortReadAfterTheChipWasSeenBusyKeepsWaitingForTheErase) {
  sim::BoardConfig config;
  config.startPowered = true;
  config.faults.oddReadAtErasePoll = 2;
  // Three busy readings, the second cut short by the fault, give poll 00, short poll, poll 00, and
  // then FF. The short one uses up a busy reading but does not undo what the first one showed.
  config.cartridge = {{{0xC2, 0xA8}}, {3}, 0x00};
  sim::Board& board = connect(config);
  EXPECT_TRUE(is_done(identify_and_erase()));
  EXPECT_EQ(from(events_.lines, "chip erase"),
            (std::vector<std::string>{"chip erase", "poll 00", "short poll", "poll 00", "poll FF", "erased"}));
  EXPECT_EQ(board.snapshot().chipErases, 1) << "no second erase, and no frame before the chip read erased";
  EXPECT_EQ(board.snapshot().flashMode, sim::Cartridge::Mode::Array);
}

TEST_F(IdentifyTest, ShortReadsWithoutEndAfterTheChipWasSeenBusyStillTimeOut) {
  sim::BoardConfig config;
  config.startPowered = true;
  config.faults.oddReadAtErasePoll = 2;
  config.faults.oddReadLength = 0;
  config.cartridge = {{{0xC2, 0xA8}}, {1}, 0x00};
  connect(config);
  // Every read brings nothing: the board has stopped answering.
  fake::reset();
  open_scripted_port();
  ReadBuffer buffer;
  // Starts the wait as if a busy reading had already come. With false, the first short read would
  // ask for a new attempt instead of using up the 400 readings.
  bool eraseSeen = true;
  CartridgeResult result = ws_wait_for_flash_chip_erase_ff(link_, 1, kStandardTimes, &buffer, &eraseSeen, &events_);
  EXPECT_EQ(events_.count("short poll"), 400u);
  EXPECT_EQ(result.end, CartridgeEnd::EraseTimedOut);
}

// A board unplugged during the identification reads as a chip with wrong IDs; its retries would
// never end. The port says it is gone, and the identification ends on the attempt that saw it,
// with nothing erased. A wrong chip on a board still there keeps retrying (above).
TEST_F(IdentifyTest, APortThatGoesAwayDuringTheIdentificationEndsItWithoutARetry) {
  powered_board({{{0x20, 0x22}}, {2}, 0x00});
  fake::unplug(test::kBoardPort);
  CartridgeResult result = identify_and_erase();
  EXPECT_EQ(result.end, CartridgeEnd::PortGone);
  EXPECT_TRUE(result.portGone);
  EXPECT_EQ(events_.count("ids"), 1u);
  EXPECT_EQ(events_.count("rejected"), 0u);
  EXPECT_EQ(events_.count("chip erase"), 0u);
}

// The end is EraseTimedOut here as well, so a caller must look at portGone to tell a lost port
// from a slow chip. The 20 ms bound is far below the half second pause after one busy reading,
// which shows that the wait stops early.
TEST_F(IdentifyTest, APortThatGoesAwayDuringTheEraseEndsTheWaitSayingSo) {
  sim::BoardConfig config;
  config.startPowered = true;
  config.cartridge = {{{0xC2, 0xA8}}, {5}, 0x00};
  connect(config);
  fake::unplug(test::kBoardPort);
  ReadBuffer buffer;
  bool eraseSeen = true;
  CartridgeResult result = ws_wait_for_flash_chip_erase_ff(link_, 1, kStandardTimes, &buffer, &eraseSeen, &events_);
  EXPECT_EQ(result.end, CartridgeEnd::EraseTimedOut);
  EXPECT_TRUE(result.portGone);
  EXPECT_LT(fake::now_us(), 20000u) << "no busy reading waited out";
}


// The flush before the identification's reads, over a scripted port.
class FlushTest : public test::BoardFixture {
 protected:
  // The base SetUp must run first, because it replaces link_ and would wipe the code set here.
  // open_scripted_port fills in the port but no board code.
  void SetUp() override {
    BoardFixture::SetUp();
    link_.pcb = 5;
  }
};

TEST_F(FlushTest, FlushWithNothingWaitingTellsNothingAndClearsTheBlock) {
  open_scripted_port();
  ReadBuffer buffer;
  // A fill other than zero tells cleared bytes from untouched ones: bytes 0 to 63 must become 0,
  // and byte 64 must keep 0x77.
  std::memset(buffer.bytes, 0x77, sizeof buffer.bytes);
  test::RecordedEvents events;
  ws_flush_rx(link_, &buffer, &events);
  EXPECT_TRUE(events.lines.empty());
  for (int i = 0; i < 64; ++i) EXPECT_EQ(buffer.bytes[i], 0) << i;
  EXPECT_EQ(buffer.bytes[64], 0x77) << "only the first 64 bytes are cleared";
}

TEST_F(FlushTest, FlushTellsEveryReadThatBroughtBytes) {
  open_scripted_port();
  // Each read waits out its 0.2 s idle limit; these land in three reads in a row.
  fake::arrive(test::kBoardPort, 0, {1, 2, 3});
  // Gaps of 0.3 s are longer than the idle limit, so the arrivals cannot merge. The first read
  // ends at 0.2 s, the second takes the byte at 0.3 s and ends at 0.5 s, and the third takes those
  // at 0.6 s. The next read brings nothing and ends the flush.
  fake::arrive(test::kBoardPort, 300000, {4});
  fake::arrive(test::kBoardPort, 600000, {5, 6});
  ReadBuffer buffer;
  test::RecordedEvents events;
  ws_flush_rx(link_, &buffer, &events);
  EXPECT_EQ(events.lines, (std::vector<std::string>{"flushed", "flushed", "flushed"}));
  EXPECT_EQ(buffer.bytes[0], 0);
}

}  // namespace
