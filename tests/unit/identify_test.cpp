/*
 * Runs the identify and erase step against a simulated board and checks its printed text, its
 * command cycles and its outcome. Each cartridge is scripted with the ID codes it gives on
 * successive attempts and the number of busy readings each erase shows. The step has to accept a
 * code, start the erase, see the chip busy and then read 0xFF; the tests break this path at one
 * point after another: wrong codes, an erase never seen busy, short reads, a timeout and a lost
 * port.
 */
#include <gtest/gtest.h>

#include <string>

#include "board_fixture.h"
#include "fake_platform.h"
#include "app/identify_erase.h"
#include "app/messages.h"
#include "board/protocol.h"

namespace {

constexpr const char* kMismatch =
    "*** Flash ID doesn't match expected value of 0xC2, 0xxx, 0xA8 or 0x01, 0xxx, 0x22 ***\nRetrying...\n";

class IdentifyTest : public test::BoardFixture {
 protected:
  // Connects a board that already has power, so that a test has only the cartridge to describe.
  sim::Board& powered_board(sim::CartridgeConfig cartridge) {
    sim::BoardConfig config;
    config.startPowered = true;
    config.cartridge = cartridge;
    return connect(config);
  }
};

std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  // The search resumes one character after each match, and the loop ends when find reports npos.
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

// One pair of ID codes and whether the step should accept it at the first attempt.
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
    std::string out = test::printed([&] { EXPECT_TRUE(goes_on(ws_identify_and_erase(link_))); });
    // A rejected pair leads to a second attempt that reads 0xC2 and 0xA8, hence two ID lines and
    // one mismatch text. The chip is erased once either way, since a rejected attempt must not
    // reach the erase.
    EXPECT_EQ(count_of(out, "Flash ID: "), c.accepted ? 1u : 2u);
    EXPECT_EQ(count_of(out, kMismatch), c.accepted ? 0u : 1u);
    EXPECT_EQ(board.snapshot().chipErases, 1);
    EXPECT_TRUE(board.snapshot().errors.empty());
  }
}

TEST_F(IdentifyTest, AnAttemptShowsTheTopBankThenTheCodesThenErases) {
  sim::Board& board = powered_board({{{0xC2, 0xA8}}, {2}, 0x00});
  // A copy taken before the run: the erase sets the flash to 0xFF, and the expected text needs the
  // old bytes.
  std::vector<std::uint8_t> flash = board.flash();
  // Bank 127 of 64 KiB each starts at 0x7F0000; the first six bytes there are the ones shown.
  std::size_t top = 127u * 0x10000u;
  char expected[256];
  std::snprintf(expected, sizeof expected,
                "Read ROM: 0x%X, 0x%X, 0x%X, 0x%X, 0x%X, 0x%X\n"
                "Flash ID: 0xC2, 0x0, 0xA8, 0x0, 0x0, 0x0\n"
                "\nErasing Flash0x0 0x0 0xFF \n",
                flash[top], flash[top + 1], flash[top + 2], flash[top + 3], flash[top + 4], flash[top + 5]);
  EXPECT_EQ(test::printed([&] { EXPECT_TRUE(goes_on(ws_identify_and_erase(link_))); }), expected);
  for (std::uint8_t byte : board.flash()) ASSERT_EQ(byte, 0xFF);
}

TEST_F(IdentifyTest, TheAttemptSendsTheStandardCommandCyclesInOrder) {
  sim::Board& board = powered_board({{{0x01, 0x7E}}, {1}, 0x00});
  test::printed([&] { EXPECT_TRUE(goes_on(ws_identify_and_erase(link_))); });
  // Only the units that open with 0x85, the flash cycles. AA, 55, 90 asks for the ID codes and F0
  // leaves that mode; AA, 55, 80, AA, 55, 10 is the chip erase. A chip takes a command only when
  // its cycles come in this order.
  std::vector<std::vector<std::uint8_t>> cycles = test::units_starting(board, 0x85);
  std::vector<std::vector<std::uint8_t>> expected = {
      {0x85, 0x02, 0x0A, 0xAA, 0x00, 0xAA}, {0x85, 0x02, 0x05, 0x55, 0x00, 0x55}, {0x85, 0x02, 0x0A, 0xAA, 0x00, 0x90},
      {0x85, 0x02, 0x0A, 0xAA, 0x00, 0xF0},  // reset
      {0x85, 0x02, 0x0A, 0xAA, 0x00, 0xAA}, {0x85, 0x02, 0x05, 0x55, 0x00, 0x55}, {0x85, 0x02, 0x0A, 0xAA, 0x00, 0x80},
      {0x85, 0x02, 0x0A, 0xAA, 0x00, 0xAA}, {0x85, 0x02, 0x05, 0x55, 0x00, 0x55}, {0x85, 0x02, 0x0A, 0xAA, 0x00, 0x10},
  };
  EXPECT_EQ(cycles, expected);
  // The top bank, 0x7F, is selected first for the ROM bytes, then bank 0, and no other bank select
  // is sent.
  EXPECT_EQ(test::units_starting(board, 0x82),
            (std::vector<std::vector<std::uint8_t>>{{0x82, 0x02, 0x7F}, {0x82, 0x02, 0x00}}));
  EXPECT_EQ(test::units(board).front(), std::vector<std::uint8_t>{0x80});
}

TEST_F(IdentifyTest, AnEraseThatReadsErasedAtOnceIsDoneAgainUntilTheChipIsSeenBusy) {
  // The busy counts belong to successive erases: the first two read 0xFF at once, the third shows
  // one busy reading. An immediate 0xFF does not prove that an erase ran, so the step repeats it.
  sim::Board& board = powered_board({{{0xC2, 0xA8}}, {0, 0, 1}, 0x00});
  std::string out = test::printed([&] { EXPECT_TRUE(goes_on(ws_identify_and_erase(link_))); });
  EXPECT_EQ(board.snapshot().chipErases, 3);
  EXPECT_EQ(count_of(out, "\nErasing Flash0xFF \n"), 2u);
  EXPECT_EQ(count_of(out, "\nErasing Flash0x0 0xFF \n"), 1u);
}

TEST_F(IdentifyTest, EraseWaitPassesAfter399BusyReadings) {
  sim::Board& board = powered_board({{{0xC2, 0xA8}}, {399}, 0x00});
  std::string out = test::printed([&] { EXPECT_TRUE(goes_on(ws_identify_and_erase(link_))); });
  // The trailing space in the piece matters: the zeros of the ID line are followed by a comma or a
  // line end, so only the busy readings are counted.
  EXPECT_EQ(count_of(out, "0x0 "), 399u);
  EXPECT_EQ(board.snapshot().flashMode, sim::Cartridge::Mode::Array);
  // 399 pauses of half a second: the chip had over 3 minutes 26 seconds.
  EXPECT_GT(fake::now_us(), 399u * 515000u);
}

TEST_F(IdentifyTest, EraseWaitTimesOutAtThe400thBusyReading) {
  // One busy reading more than in the test before, which is enough to reach the limit.
  sim::Board& board = powered_board({{{0xC2, 0xA8}}, {400}, 0x00});
  Outcome outcome;
  std::string out = test::printed([&] { outcome = ws_identify_and_erase(link_); });
  EXPECT_EQ(count_of(out, "0x0 "), 400u);
  EXPECT_EQ(outcome.ending, Ending::Failed) << "the error LED";
  EXPECT_STREQ(outcome.message, messages::kEraseTimedOut);
  EXPECT_FALSE(outcome.portWentAway);
  // No frame of data may be written to a chip that was not seen to finish its erase.
  EXPECT_EQ(board.snapshot().frames, 0u);
}

TEST_F(IdentifyTest, AShortReadBeforeTheChipWasSeenBusyStartsANewAttempt) {
  sim::BoardConfig config;
  config.startPowered = true;
  // The very first poll is the short one, so the chip has not yet been seen busy and nothing shows
  // that the erase began.
  config.faults.oddReadAtErasePoll = 1;
  // The second erase shows two busy readings, so the new attempt can finish.
  config.cartridge = {{{0xC2, 0xA8}}, {0, 2}, 0x00};
  sim::Board& board = connect(config);
  std::string out = test::printed([&] { EXPECT_TRUE(goes_on(ws_identify_and_erase(link_))); });
  EXPECT_NE(out.find("\nErasing FlashRead data length error... retrying\n\n"), std::string::npos) << out;
  EXPECT_EQ(board.snapshot().chipErases, 2);
  EXPECT_TRUE(board.snapshot().errors.empty());
}

TEST_F(IdentifyTest, AShortReadAfterTheChipWasSeenBusyKeepsWaitingForTheErase) {
  sim::BoardConfig config;
  config.startPowered = true;
  config.faults.oddReadAtErasePoll = 2;
  config.cartridge = {{{0xC2, 0xA8}}, {3}, 0x00};
  sim::Board& board = connect(config);
  std::string out = test::printed([&] { EXPECT_TRUE(goes_on(ws_identify_and_erase(link_))); });
  // Of the three busy readings the second is lost to the short read, which leaves one 0x0 before
  // the error text and one after it.
  EXPECT_NE(out.find("\nErasing Flash0x0 Read data length error... retrying\n\n0x0 0xFF \n"), std::string::npos)
      << out;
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
  // Set by hand to enter the wait as if the chip had already read busy; with false a short read
  // would ask for a new attempt instead of more waiting.
  bool eraseSeen = true;
  Outcome outcome;
  std::string out = test::printed([&] { outcome = ws_wait_for_flash_chip_erase_ff(link_, 1, &buffer, &eraseSeen); });
  // An empty read uses up one of the 400 tries just as a busy reading does, so a silent board
  // cannot hold the wait forever.
  EXPECT_EQ(count_of(out, "Read data length error"), 400u);
  EXPECT_STREQ(outcome.message, messages::kEraseTimedOut);
}

TEST_F(IdentifyTest, APortThatGoesAwayDuringTheEraseEndsTheWaitSayingSo) {
  sim::BoardConfig config;
  config.startPowered = true;
  config.cartridge = {{{0xC2, 0xA8}}, {5}, 0x00};
  connect(config);
  fake::unplug(test::kBoardPort);
  ReadBuffer buffer;
  bool eraseSeen = true;
  Outcome outcome = ws_wait_for_flash_chip_erase_ff(link_, 1, &buffer, &eraseSeen);
  EXPECT_STREQ(outcome.message, messages::kEraseTimedOut);
  // The message is the same as for a timeout; this flag is what tells the two endings apart.
  EXPECT_TRUE(outcome.portWentAway);
  // A busy reading costs about half a second, so a time below 20 ms shows that the wait ended
  // without going through its tries.
  EXPECT_LT(fake::now_us(), 20000u) << "no busy reading waited out";
}

}  // namespace
