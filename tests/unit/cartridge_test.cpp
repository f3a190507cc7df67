/*
 * Pins down the exact bytes the cartridge functions put on the serial line and what they leave in
 * the shared readBuffer. Most tests open a scripted port, queue the input with fake::arrive, make
 * the calls and compare the trace of writes, drains and pauses. The last one runs against the
 * simulated board, because a block write has to be acknowledged.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board_fixture.h"
#include "fake_platform.h"
#include "flasher.h"
#include "protocol.h"
#include "rs232.h"
#include "setup.h"

namespace {

using test::kBoardPort;
using test::trace;

class CartridgeBusTest : public test::BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    // Set after the base SetUp, so that nothing done there can replace it.
    korvanePcbVersion = 5;
  }
};

TEST_F(CartridgeBusTest, FlashCycleFrameIsSixBigEndianBytesInOneWrite) {
  open_scripted_port();
  ws_flash_command(0x20AAA, 0xAA);
  ws_flash_command(0x20555, 0x55);
  ws_flash_command(0x20AAA, 0xF0);
  ws_flash_command(0x123456, 0xBEEF);
  // A frame is 0x85, three address bytes and two data bytes, high byte first: 0x123456 with 0xBEEF
  // gives 85 123456 beef.
  EXPECT_EQ(trace(), " W85020aaa00aa D S5 W850205550055 D S5 W85020aaa00f0 D S5 W85123456beef D S5");
}

TEST_F(CartridgeBusTest, BankSelectFrameIsThreeBytes) {
  open_scripted_port();
  ws_set_bank(2, 0);
  ws_set_bank(2, 127);
  EXPECT_EQ(trace(), " W820200 D S5 W82027f D S5");
}

TEST_F(CartridgeBusTest, BlockReadSendsTheAddressTheReadCommandAndTheStop) {
  open_scripted_port();
  fake::arrive(kBoardPort, 0, std::vector<std::uint8_t>(64, 0x42));
  EXPECT_EQ(ws_read_block(0x20000), 64);
  // The address travels as text: 'A', the digits 20000 and a closing zero are 41 32 30 30 30 30
  // 00. The stop is the character '0', 0x30.
  EXPECT_EQ(trace(), " W41323030303000 D W81 D S5 W30 D");
  EXPECT_EQ(readBuffer[63], 0x42);
}

TEST_F(CartridgeBusTest, AShortBlockReadKeepsTheOldBytesBehindIt) {
  open_scripted_port();
  std::memset(readBuffer, 0x99, sizeof readBuffer);
  fake::arrive(kBoardPort, 0, std::vector<std::uint8_t>(10, 0x01));
  EXPECT_EQ(ws_read_block(0x20000), 10);
  EXPECT_EQ(readBuffer[9], 0x01);
  EXPECT_EQ(readBuffer[10], 0x99);
}

TEST_F(CartridgeBusTest, FlushWithNothingWaitingPrintsNothingAndClearsTheBlock) {
  open_scripted_port();
  std::memset(readBuffer, 0x77, sizeof readBuffer);
  EXPECT_EQ(test::printed([] { ws_flush_rx(); }), "");
  for (int i = 0; i < 64; ++i) EXPECT_EQ(readBuffer[i], 0) << i;
  EXPECT_EQ(readBuffer[64], 0x77) << "only the first 64 bytes are cleared";
}

TEST_F(CartridgeBusTest, FlushSaysSoOnOneLineForEveryReadThatBroughtBytes) {
  open_scripted_port();
  // Each read waits out its 0.2 s idle limit; these land in three reads in a row.
  fake::arrive(kBoardPort, 0, {1, 2, 3});
  // The gaps of 300000 us are longer than one idle limit, so no two arrivals share a read, yet
  // short enough that the next read is still waiting when its bytes come.
  fake::arrive(kBoardPort, 300000, {4});
  fake::arrive(kBoardPort, 600000, {5, 6});
  EXPECT_EQ(test::printed([] { ws_flush_rx(); }), "Flushing RX BufferFlushing RX BufferFlushing RX Buffer");
  EXPECT_EQ(readBuffer[0], 0);
}

TEST_F(CartridgeBusTest, WriteBlockReturnsAfterTheAcknowledgeBehindOtherBytes) {
  sim::BoardConfig config;
  config.faults.junkBeforeAck = 1;
  config.startPowered = true;
  sim::Board& board = connect(config);
  std::FILE* rom = std::tmpfile();
  ASSERT_NE(rom, nullptr);
  std::fputs("data", rom);
  std::rewind(rom);
  // ws_write_block takes only the file, so the address has to be set before it.
  set_number(0x20000, 'A');
  // The file holds the four characters of "data", and the return value is that count, although one
  // whole frame reaches the board.
  EXPECT_EQ(ws_write_block(rom), 4);
  std::fclose(rom);
  EXPECT_EQ(board.snapshot().frames, 1u);
  unsigned char rest = 0;
  EXPECT_EQ(RS232_PollComport(kBoardPort, &rest, 1), 0) << "the junk and the acknowledge were both taken";
  EXPECT_TRUE(board.snapshot().errors.empty());
}

}  // namespace
