/*
 * Exercises com_test_port, which looks for a board on the saved port first and then scans the
 * ports from index 0 upwards. Simulated boards and mute devices are attached to fake ports, and
 * each test checks the printed messages, the resulting link_ and whether config.ini was written. A
 * hit on the saved port leaves the file alone; a hit in the scan writes it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "board_fixture.h"
#include "fake_platform.h"
#include "board/protocol.h"
#include "board/connection.h"
#include "temp_dir.h"

namespace {

using fake::Event;

class DiscoveryTest : public test::BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    dir_.enter();
  }
  void TearDown() override { dir_.leave(); }

  // The fake gets a raw pointer while boards_ owns the board. Holding each one through unique_ptr
  // keeps its address fixed when the vector grows.
  sim::Board& board_at(int index, sim::BoardConfig config = {}) {
    boards_.push_back(std::make_unique<sim::Board>(config));
    fake::add_board(index, boards_.back().get());
    return *boards_.back();
  }

  bool found = false;
  // Runs one discovery and returns what it printed; the result goes to found, and link_ is updated
  // in place. The argument 1 ends up as the third line of a saved config.ini.
  std::string search() {
    return test::printed([this] { found = com_test_port(&link_, 1); });
  }

  test::TempDir dir_;
  std::vector<std::unique_ptr<sim::Board>> boards_;
};

std::string settings_file() {
  std::ifstream in("config.ini");
  // Tells a missing file from an empty one, which would give an empty string.
  if (!in) return "(none)";
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string repeat(const std::string& line, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += line;
  return all;
}

// The rate that each successful open of port index set, in order.
std::vector<std::string> rates_opened(int index) {
  std::vector<std::string> rates;
  for (const Event& event : fake::events()) {
    // Takes seven characters from position 5 of the event text, which fits the two rates used
    // here, as both have seven digits.
    if (event.kind == Event::Kind::Configure && event.port == index) rates.push_back(event.text.substr(5, 7));
  }
  return rates;
}

TEST_F(DiscoveryTest, ScanFindsTheBoardAndRemembersItsPort) {
  sim::Board& board = board_at(2);
  EXPECT_EQ(search(), repeat("unable to open comport\n", 3)) << "COM8, then COM1 and COM2";
  EXPECT_TRUE(found);
  EXPECT_EQ(link_.port, 2);
  EXPECT_EQ(link_.rate, 1000000);
  EXPECT_EQ(settings_file(), "3\n1000000\n1\n");
  EXPECT_EQ(test::units(board), (std::vector<std::vector<std::uint8_t>>{{'0'}, {'C'}}));
}

TEST_F(DiscoveryTest, TheSavedPortAnswersAtOnceAndTheFileStaysUntouched) {
  board_at(2);
  link_.port = 2;
  EXPECT_EQ(search(), "");
  EXPECT_TRUE(found);
  EXPECT_EQ(settings_file(), "(none)");
  EXPECT_EQ(rates_opened(2), std::vector<std::string>{"1000000"});
}

TEST_F(DiscoveryTest, TheSavedPortIsProbedWithInputDiscardedBeforeTheQuery) {
  board_at(2);
  link_.port = 2;
  search();
  std::vector<std::string> seen;
  for (const Event& event : fake::events()) {
    if (event.kind == Event::Kind::Write) seen.push_back(std::string(1, static_cast<char>(event.bytes[0])));
    if (event.kind == Event::Kind::Discard) seen.push_back("discard");
  }
  // The discard has to come between the stop byte and the query: request_value returns the first
  // byte it finds, so leftover input would be taken for the answer.
  EXPECT_EQ(seen, (std::vector<std::string>{"0", "discard", "C"}));
}

TEST_F(DiscoveryTest, TheSavedPortAtTheFastRateIsFoundAtTheFastRate) {
  sim::BoardConfig fast;
  fast.line.startRate = protocol::kFastRate;
  board_at(4, fast);
  link_.port = 4;
  EXPECT_EQ(search(), "");
  EXPECT_TRUE(found);
  EXPECT_EQ(link_.rate, 1700000);
  EXPECT_EQ(settings_file(), "(none)");
  // The base rate is tried first, and the port is opened again at the fast rate only after that
  // gets no valid answer.
  EXPECT_EQ(rates_opened(4), (std::vector<std::string>{"1000000", "1700000"}));
}

TEST_F(DiscoveryTest, AScanThatFindsTheBoardOnlyAtTheFastRateSavesTheBaseRate) {
  sim::BoardConfig fast;
  fast.line.startRate = protocol::kFastRate;
  sim::Board& board = board_at(2, fast);
  search();
  EXPECT_TRUE(found);
  // Unlike a hit on the saved port, a hit in the scan leaves the base rate in link_, although the
  // port was last opened at the fast one.
  EXPECT_EQ(link_.rate, 1000000);
  EXPECT_EQ(settings_file(), "3\n1000000\n1\n");
  EXPECT_EQ(rates_opened(2), (std::vector<std::string>{"1000000", "1700000"}));
  EXPECT_EQ(board.snapshot().rate, 1700000u);
}

TEST_F(DiscoveryTest, OnlyCartridgeModesOneAndTwoShowABoard) {
  for (std::uint8_t mode : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{3}, std::uint8_t{255}}) {
    // The reset comes before boards_.clear() because the fake was handed raw pointers to those
    // boards.
    fake::reset();
    boards_.clear();
    // A successful scan leaves link_.port at 0, so it is set back to make the next mode start from
    // an empty saved port again.
    link_.port = 7;
    sim::BoardConfig config;
    config.identity.cartridgeMode = mode;
    board_at(0, config);
    search();
    EXPECT_EQ(found, mode == 1 || mode == 2) << int{mode};
  }
}

TEST_F(DiscoveryTest, NoBoardAnywhere) {
  fake::add_device(5);
  std::string out = search();
  EXPECT_FALSE(found);
  // One message for the saved COM8, then 29 from the scan of 30 ports, where index 5 opens but
  // never answers.
  EXPECT_EQ(out, repeat("unable to open comport\n", 30));
  EXPECT_EQ(settings_file(), "(none)");
}

TEST_F(DiscoveryTest, ASavedPortThatFailedStaysOpenSoTheScanCannotOpenItAgain) {
  fake::add_device(2);  // answers nothing
  board_at(4);
  link_.port = 2;
  std::string out = search();
  EXPECT_TRUE(found);
  EXPECT_EQ(link_.port, 4);
  EXPECT_EQ(out, repeat("unable to open comport\n", 4)) << "COM1, COM2, COM3 (held), COM4";
  EXPECT_EQ(settings_file(), "5\n1000000\n1\n");
}

TEST_F(DiscoveryTest, ASavedIndexOutsideTheTableFallsToTheScan) {
  board_at(0);
  // The index that read_config produces from a port of -1 in the file. The driver refuses it with
  // its own message, and the scan then finds index 0 on its first try.
  link_.port = -2;
  EXPECT_EQ(search(), "illegal comport number\n");
  EXPECT_TRUE(found);
  EXPECT_EQ(link_.port, 0);
  EXPECT_EQ(settings_file(), "1\n1000000\n1\n");
}

}  // namespace
