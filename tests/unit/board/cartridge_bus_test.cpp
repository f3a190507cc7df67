/*
 * Checks the byte frames that the cartridge-bus calls put on the serial line and how block
 * transfers cope with short or noisy input. Most tests open a scripted port and compare
 * test::trace(), where W carries the bytes of one write in hex, D is a drain and S a sleep in
 * milliseconds. The block write runs against a simulated board instead, which counts the frames it
 * took.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board_fixture.h"
#include "fake_platform.h"
#include "board/protocol.h"
#include "board/cartridge_bus.h"
#include "serial/rs232.h"

namespace {

using test::kBoardPort;
using test::trace;

class CartridgeBusTest : public test::BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    link_.pcb = 5;
  }
};

TEST_F(CartridgeBusTest, FlashCycleFrameIsSixBigEndianBytesInOneWrite) {
  open_scripted_port();
  // The address goes out as given in three bytes and the value in two, so 0x20AAA with 0xAA
  // becomes 85, 02 0a aa, 00 aa.
  ws_flash_command(link_, 0x20AAA, 0xAA);
  ws_flash_command(link_, 0x20555, 0x55);
  ws_flash_command(link_, 0x20AAA, 0xF0);
  ws_flash_command(link_, 0x123456, 0xBEEF);
  EXPECT_EQ(trace(), " W85020aaa00aa D S5 W850205550055 D S5 W85020aaa00f0 D S5 W85123456beef D S5");
}

TEST_F(CartridgeBusTest, BankSelectFrameIsThreeBytesAndItsPause) {
  open_scripted_port();
  ws_set_bank(link_, 2, 0, 5);
  ws_set_bank(link_, 2, 127, 25);
  EXPECT_EQ(trace(), " W820200 D S5 W82027f D S25");
}

TEST_F(CartridgeBusTest, BlockReadSendsTheAddressTheReadCommandAndTheStop) {
  open_scripted_port();
  fake::arrive(kBoardPort, 0, std::vector<std::uint8_t>(64, 0x42));
  std::uint8_t buffer[kBlockBufferSize] = {};
  // The address travels as hex text, "20000" between the letter A and a zero byte, unlike the
  // binary address of a flash cycle.
  EXPECT_EQ(ws_read_block(link_, 0x20000, buffer, kBlockBufferSize).count, 64);
  EXPECT_EQ(trace(), " W41323030303000 D W81 D S5 W30 D");
  EXPECT_EQ(buffer[63], 0x42);
}

TEST_F(CartridgeBusTest, AShortBlockReadKeepsTheOldBytesBehindIt) {
  open_scripted_port();
  std::uint8_t buffer[kBlockBufferSize];
  // The 0x99 fill shows where storing stopped: index 9 is the last of the ten bytes, index 10
  // still holds the fill.
  std::memset(buffer, 0x99, sizeof buffer);
  fake::arrive(kBoardPort, 0, std::vector<std::uint8_t>(10, 0x01));
  BlockRead read = ws_read_block(link_, 0x20000, buffer, kBlockBufferSize);
  EXPECT_EQ(read.status, BlockStatus::Short);
  EXPECT_EQ(read.count, 10);
  EXPECT_EQ(buffer[9], 0x01);
  EXPECT_EQ(buffer[10], 0x99);
}

TEST_F(CartridgeBusTest, WriteBlockReturnsAfterTheAcknowledgeBehindOtherBytes) {
  sim::BoardConfig config;
  config.faults.junkBeforeAck = 1;
  config.startPowered = true;
  sim::Board& board = connect(config);
  std::uint8_t frame[protocol::kDataBytesPerFrame] = {'d', 'a', 't', 'a'};
  set_number(link_, 0x20000, 'A');
  FrameLink seen;
  EXPECT_EQ(ws_write_block(link_, frame, &seen), AckWait::Acknowledged);
  EXPECT_EQ(board.snapshot().frames, 1u);
  unsigned char rest = 0;
  EXPECT_EQ(RS232_PollComport(link_.serial, &rest, 1), 0) << "the junk and the acknowledge were both taken";
  EXPECT_TRUE(board.snapshot().errors.empty());
}

}  // namespace
