/*
 * Pins down the serial channel under the board commands: the exact bytes, drains and pauses of
 * each send, and when each kind of read gives up. Input is scheduled with fake::arrive at a time
 * in microseconds, and the fake clock read through fake::now_us() shows how long a call waited.
 * Three waits are told apart: a query polls a fixed number of times, a block read has one idle
 * limit for the whole call, and an acknowledge wait goes on as long as bytes keep coming.
 * BoardCommandTest runs the power and LED commands against a simulated board for several pcb
 * codes.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>
#include <cstring>
#include <string>

#include "board_fixture.h"
#include "fake_platform.h"
#include "board/protocol.h"
#include "board/channel.h"
#include "board/commands.h"
#include "serial/rs232.h"

namespace {

using fake::Event;
using test::kBoardPort;
using test::trace;

class ChannelTest : public test::BoardFixture {};

TEST_F(ChannelTest, SetModeSendsOneRawByteThenDrainsAndPauses) {
  open_scripted_port();
  set_mode(link_, 0x80);
  set_mode(link_, 0x81);
  set_mode(link_, 'C');
  EXPECT_EQ(trace(), " W80 D S5 W81 D S5 W43 D S5");
}

TEST_F(ChannelTest, SetModeWithZeroSendsNothingButStillDrainsAndPauses) {
  open_scripted_port();
  // A zero mode suppresses only the write; the drain and the 5 ms pause stay, so a caller's timing
  // is the same for each mode value.
  set_mode(link_, 0x00);
  EXPECT_EQ(trace(), " D S5");
}

TEST_F(ChannelTest, SetNumberSendsLowerCaseHexDigitsAndAZeroByteWithoutPause) {
  struct Case {
    std::uint32_t number;
    std::uint8_t command;
    const char* expected;
  };
  const Case cases[] = {
      {0x20000, 'A', " W41323030303000 D"},
      {0, 'A', " W413000 D"},
      {0xFFFFFFFF, 'L', " W4c666666666666666600 D"},
      {0x4001, 'L', " W4c3430303100 D"},
      {0xABCDEF, '#', " W2361626364656600 D"},
  };
  for (const Case& c : cases) {
    // Each case starts from a cleared event log, so the trace holds this case's command alone; the
    // port has to be opened again after the reset.
    fake::reset();
    open_scripted_port();
    set_number(link_, c.number, c.command);
    EXPECT_EQ(trace(), c.expected) << std::hex << c.number;
    // " W", two hex characters a byte, " D": the length the line time is counted at.
    EXPECT_EQ(number_command_length(c.number), static_cast<int>((std::string(c.expected).size() - 4) / 2));
  }
}

TEST_F(ChannelTest, RequestValueReturnsTheFirstAnswerByteAtOnce) {
  open_scripted_port();
  fake::arrive(kBoardPort, 0, {0x5A, 0x77});
  EXPECT_EQ(request_value(link_, 'h'), 0x5A);
  EXPECT_EQ(trace(), " W68 D S5");
  unsigned char rest = 0;
  EXPECT_EQ(RS232_PollComport(link_.serial, &rest, 1), 1) << "further answer bytes stay queued";
  EXPECT_EQ(rest, 0x77);
}

TEST_F(ChannelTest, RequestValueGivesUpAfterTwentyFiveEmptyPolls) {
  open_scripted_port();
  EXPECT_EQ(request_value(link_, 'V'), 0);
  std::string expected = " W56 D S5";
  // The 5 ms command pause and 25 sleeps of 10 ms add up to the 255 ms checked below. The result 0
  // cannot be told from an answer byte of 0.
  for (int i = 0; i < 25; ++i) expected += " S10";
  EXPECT_EQ(trace(), expected);
  EXPECT_EQ(fake::now_us(), 255000u);
}

TEST_F(ChannelTest, RequestValueTakesAnAnswerThatArrivesJustBeforeTheLastPoll) {
  open_scripted_port();
  // The 25th poll comes 5 ms (the command's pause) plus 24 times 10 ms after the command.
  fake::arrive(kBoardPort, 5000 + 24 * 10000, {0x09});
  EXPECT_EQ(request_value(link_, 'V'), 0x09);
  fake::reset();
  open_scripted_port();
  // This is 255001 us, one microsecond after the last 10 ms sleep has ended, so the answer comes
  // too late for the query.
  fake::arrive(kBoardPort, 5000 + 25 * 10000 + 1, {0x09});
  EXPECT_EQ(request_value(link_, 'V'), 0);
}

TEST_F(ChannelTest, BlockReadGathersPiecesIntoTheBuffer) {
  open_scripted_port();
  std::vector<std::uint8_t> first(40), second(24);
  // The two pieces carry the values 0 to 63 in sequence, so a piece stored at the wrong offset
  // shows up as buffer[i] != i.
  for (int i = 0; i < 40; ++i) first[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  for (int i = 0; i < 24; ++i) second[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(40 + i);
  fake::arrive(kBoardPort, 0, first);
  fake::arrive(kBoardPort, 3000, second);
  std::uint8_t buffer[kBlockBufferSize];
  // The 0xEE fill makes a write past the 64 wanted bytes visible at buffer[64].
  std::memset(buffer, 0xEE, sizeof buffer);
  BlockRead read = com_read_bytes(link_, buffer, kBlockBufferSize, 64);
  EXPECT_EQ(read.status, BlockStatus::Whole);
  EXPECT_EQ(read.count, 64);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(buffer[i], i) << i;
  EXPECT_EQ(buffer[64], 0xEE);
}

TEST_F(ChannelTest, BlockReadStoresStaleInputBeyondTheCountWantedAndCallsItSurplus) {
  open_scripted_port();
  fake::arrive(kBoardPort, 0, std::vector<std::uint8_t>(40, 0x11));
  fake::arrive(kBoardPort, 0, std::vector<std::uint8_t>(64, 0x22));
  std::uint8_t buffer[kBlockBufferSize] = {};
  // Both pieces are already waiting, and the read takes all 40 + 64 = 104 bytes rather than
  // stopping at 64. The stale bytes come first, so the wanted block starts at index 40, and the
  // Surplus status is what tells the caller.
  BlockRead read = com_read_bytes(link_, buffer, kBlockBufferSize, 64);
  EXPECT_EQ(read.status, BlockStatus::Surplus);
  EXPECT_EQ(read.count, 104);
  EXPECT_EQ(buffer[39], 0x11);
  EXPECT_EQ(buffer[40], 0x22);
  EXPECT_EQ(buffer[103], 0x22);
}

TEST_F(ChannelTest, BlockReadStoresNoMoreThanItsRoom) {
  open_scripted_port();
  fake::arrive(kBoardPort, 0, std::vector<std::uint8_t>(60, 0x11));
  fake::arrive(kBoardPort, 0, std::vector<std::uint8_t>(64, 0x22));
  std::uint8_t buffer[72];
  std::memset(buffer, 0xEE, sizeof buffer);
  // The room of 70 is smaller than the 72-byte array, which leaves two guard bytes. 60 bytes of
  // the first piece and 10 of the second fill it; the other 54 are counted but not stored, so
  // count can exceed the room and must not be used as an index limit.
  BlockRead read = com_read_bytes(link_, buffer, 70, 64);
  EXPECT_EQ(read.count, 124) << "every byte that came is counted";
  EXPECT_EQ(buffer[69], 0x22);
  EXPECT_EQ(buffer[70], 0xEE) << "nothing past the room";
}

TEST_F(ChannelTest, BlockReadOnAPortThatWentAwaySaysSoWithWhatCame) {
  open_scripted_port();
  fake::arrive(kBoardPort, 0, std::vector<std::uint8_t>(10, 0x11));
  std::uint8_t buffer[kBlockBufferSize];
  std::uint8_t first[10];
  // A poll for zero bytes takes nothing, so the ten bytes are not consumed here.
  ASSERT_EQ(RS232_PollComport(link_.serial, first, 0), 0);
  fake::unplug(kBoardPort);
  BlockRead read = com_read_bytes(link_, buffer, kBlockBufferSize, 64);
  EXPECT_EQ(read.status, BlockStatus::Gone);
  // The time bound tells a lost port from a silent one, which would cost the full 200 ms.
  EXPECT_LT(fake::now_us(), 2000u) << "no idle limit waited out";
}

TEST_F(ChannelTest, BlockReadGivesUpAfterItsIdleLimitWhichDataDoesNotReset) {
  open_scripted_port();
  std::uint8_t buffer[kBlockBufferSize];
  BlockRead none = com_read_bytes(link_, buffer, kBlockBufferSize, 64);
  EXPECT_EQ(none.status, BlockStatus::Short);
  EXPECT_EQ(none.count, 0);
  // 20000 empty polls at their nominal 10 us each.
  EXPECT_EQ(fake::now_us(), 200000u);

  fake::reset();
  open_scripted_port();
  // The ten bytes come 150 ms into the read, which must still end at about 200 ms.
  fake::arrive(kBoardPort, 150000, std::vector<std::uint8_t>(10, 0x33));
  EXPECT_EQ(com_read_bytes(link_, buffer, kBlockBufferSize, 64).count, 10);
  // Had the data reset the count, the read would have gone on to 350 ms.
  EXPECT_GE(fake::now_us(), 200000u);
  // The end may overshoot the limit by one idle slice, so the test allows that much and no more.
  EXPECT_LE(fake::now_us(), 200000u + kRs232IdleSliceUs) << "the count of empty polls runs over the whole read";
}

TEST_F(ChannelTest, ReadStopPausesOnlyOnTheLedArrayBoard) {
  open_scripted_port();
  // Code 5 gets the stop byte and a drain only; code 90 adds a 1 ms pause.
  link_.pcb = 5;
  com_read_stop(link_);
  link_.pcb = 90;
  com_read_stop(link_);
  EXPECT_EQ(trace(), " W30 D W30 D S1");
}

TEST_F(ChannelTest, AcknowledgeWaitPassesOverOtherBytes) {
  open_scripted_port();
  fake::arrive(kBoardPort, 100, {'x', 'y', 0x00});
  // The '1' and the 'z' arrive together, so the 'z' can stay queued only if the wait takes no more
  // than it needs. The 'x', 'y' and zero byte before them are dropped.
  fake::arrive(kBoardPort, 5000, {'1', 'z'});
  EXPECT_EQ(com_wait_for_ack(link_, kAckWaitMs), AckWait::Acknowledged);
  unsigned char rest = 0;
  EXPECT_EQ(RS232_PollComport(link_.serial, &rest, 1), 1);
  EXPECT_EQ(rest, 'z') << "nothing after the acknowledge is consumed";
}

TEST_F(ChannelTest, AcknowledgeWaitNeverTimesOutWhileOtherBytesKeepComing) {
  open_scripted_port();
  // Ten seconds of junk, a byte every half millisecond, then the acknowledge.
  for (std::uint64_t t = 0; t < 10000000; t += 500) fake::arrive(kBoardPort, t, {'j'});
  fake::arrive(kBoardPort, 10000000, {'1'});
  // Silence between the junk bytes adds up to far more than the two-second limit, so the limit
  // cannot be a total over the call as it is in com_read_bytes.
  EXPECT_EQ(com_wait_for_ack(link_, kAckWaitMs), AckWait::Acknowledged);
  EXPECT_GE(fake::now_us(), 10000000u);
}

TEST_F(ChannelTest, AcknowledgeWaitTimesOutSilentlySendingNothing) {
  open_scripted_port();
  // Code 5 is one for which the LED commands do send, so the empty write log below means that the
  // wait itself sent nothing.
  link_.pcb = 5;
  std::string out = test::printed([&] { EXPECT_EQ(com_wait_for_ack(link_, kAckWaitMs), AckWait::TimedOut); });
  EXPECT_EQ(out, "") << "what the time-out means is said at the top of the run";
  EXPECT_TRUE(fake::written(kBoardPort).empty());
  EXPECT_GE(fake::now_us(), 2000000u);
  EXPECT_LE(fake::now_us(), 2000000u + kRs232IdleSliceUs);
}

TEST_F(ChannelTest, APortThatWentAwayEndsTheAcknowledgeWaitAtOnce) {
  open_scripted_port();
  fake::arrive(kBoardPort, 50000, {'x'});
  fake::unplug(kBoardPort);
  EXPECT_EQ(com_wait_for_ack(link_, kAckWaitMs), AckWait::Gone);
  // The clock has not moved: the wait neither runs to its limit nor stays for the byte scheduled
  // at 50 ms.
  EXPECT_EQ(fake::now_us(), 0u);
  EXPECT_TRUE(fake::written(kBoardPort).empty());
}

TEST_F(ChannelTest, AQueryOnAPortThatWentAwayReturnsAtOnce) {
  open_scripted_port();
  fake::unplug(kBoardPort);
  EXPECT_EQ(request_value(link_, 'h'), 0);
  EXPECT_EQ(fake::now_us(), 5000u) << "only the command's own pause, none of the 25 polls";
  EXPECT_TRUE(fake::written(kBoardPort).empty());
}

TEST_F(ChannelTest, AcknowledgeLimitSpansAboutTwoSeconds) {
  open_scripted_port();
  link_.pcb = 5;
  // The acknowledge comes after 1.99 s of silence: still in time.
  fake::arrive(kBoardPort, 1990000, {'1'});
  EXPECT_EQ(com_wait_for_ack(link_, kAckWaitMs), AckWait::Acknowledged);
  // The wait ends at the moment the byte arrives, 10 ms before the limit, and not at the end of a
  // longer slice.
  EXPECT_EQ(fake::now_us(), 1990000u);
  EXPECT_EQ(trace(), "") << "no error LED on success";
}

// One pcb code and whether the power and LED commands may send for it.
struct PcbCase {
  std::uint8_t pcb;
  bool sends;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. The cast to int
// keeps the uint8_t from being printed as a character.
[[maybe_unused]] void PrintTo(const PcbCase& c, std::ostream* out) { *out << "pcb " << int{c.pcb}; }

class BoardCommandTest : public test::BoardFixture, public testing::WithParamInterface<PcbCase> {};

TEST_P(BoardCommandTest, PowerAndLedCommandsGoOnlyToCodesFiveToEightyNine) {
  sim::Board& board = connect({}, GetParam().pcb);
  korvane_cart_power_up(link_);
  korvane_set_done_led(link_);
  korvane_set_error_led(link_);
  korvane_cart_power_down(link_);
  std::vector<std::vector<std::uint8_t>> expected;
  // Power-up accounts for two units: the query ']' and then '/', since the cartridge starts
  // unpowered. The done LED, the error LED and power-down follow in call order. For the other
  // codes the list stays empty.
  if (GetParam().sends) expected = {{']'}, {'/'}, {'='}, {'?'}, {'.'}};
  EXPECT_EQ(test::units(board), expected);
  EXPECT_TRUE(board.snapshot().errors.empty());
}

// The values sit on both sides of each limit, 4 and 5, then 89 and 90, with a few codes well
// outside. The generator gives names such as Pcb89.
INSTANTIATE_TEST_SUITE_P(Codes, BoardCommandTest,
                         testing::Values(PcbCase{4, false}, PcbCase{5, true}, PcbCase{89, true},
                                         PcbCase{90, false}, PcbCase{100, false}, PcbCase{101, false},
                                         PcbCase{0, false}),
                         [](const testing::TestParamInfo<PcbCase>& info) { return "Pcb" + std::to_string(info.param.pcb); });

TEST_F(ChannelTest, PowerUpSendsNothingMoreWhenTheCartridgeIsPowered) {
  open_scripted_port();
  link_.pcb = 5;
  // An answer of 1 means that the cartridge has power, so the query is the only thing sent.
  fake::arrive(kBoardPort, 0, {1});
  korvane_cart_power_up(link_);
  EXPECT_EQ(trace(), " W5d D S5");
}

TEST_F(ChannelTest, PowerUpWithNoAnswerPowersOnAfterTheQueryAndDiscardsWhatFollows) {
  open_scripted_port();
  link_.pcb = 5;
  // The query gives up at 255 ms and the power-on command ends at 260 ms, so these bytes land
  // inside the 500 ms pause that follows. Left in the queue, they would be taken as the answer to
  // the next query.
  fake::arrive(kBoardPort, 400000, {'p', 'w', 'r'});
  korvane_cart_power_up(link_);
  std::string expected = " W5d D S5";
  for (int i = 0; i < 25; ++i) expected += " S10";
  expected += " W2f D S5 S500";
  EXPECT_EQ(trace(), expected);
  unsigned char left = 0;
  EXPECT_EQ(RS232_PollComport(link_.serial, &left, 1), 0) << "what came after power-on is thrown away";
}

TEST_F(ChannelTest, PowerDownPausesHalfASecondAndWakeFiftyMilliseconds) {
  open_scripted_port();
  link_.pcb = 5;
  korvane_cart_power_down(link_);
  vesk_wake_up(link_);
  link_.pcb = 90;
  // With code 90 the wake-up sends nothing and does not pause either, so the trace ends with the
  // first wake-up's S50.
  vesk_wake_up(link_);
  EXPECT_EQ(trace(), " W2e D S5 S500 W21 D S5 S50");
}

TEST_F(ChannelTest, DataFrameIsOneWriteAndOneDrainWithNoPause) {
  open_scripted_port();
  // Eight bytes more than a frame may carry, so the second call has to cut its data; the command
  // byte comes on top of the limit, hence 1 + kMostFrameData below.
  std::uint8_t data[kMostFrameData + 8];
  for (int i = 0; i < static_cast<int>(sizeof data); ++i) data[i] = static_cast<std::uint8_t>(0xA0 + i);
  com_write_frame(link_, 0x86, data, 16);
  com_write_frame(link_, 0x86, data, kMostFrameData + 8);
  std::vector<std::vector<std::uint8_t>> frames = fake::writes(kBoardPort);
  ASSERT_EQ(frames.size(), 2u);
  std::vector<std::uint8_t> first = {0x86};
  for (int i = 0; i < 16; ++i) first.push_back(static_cast<std::uint8_t>(0xA0 + i));
  EXPECT_EQ(frames[0], first);
  EXPECT_EQ(frames[1].size(), static_cast<std::size_t>(1 + kMostFrameData)) << "a frame holds at most 1024 bytes";
  // Reduces the log to writes, drains and sleeps, so that a pause after either frame would show up
  // as an S.
  std::vector<std::string> kinds;
  for (const Event& event : fake::events()) {
    if (event.kind == Event::Kind::Write || event.kind == Event::Kind::Drain || event.kind == Event::Kind::Sleep) {
      kinds.push_back(event.kind == Event::Kind::Write ? "W" : event.kind == Event::Kind::Drain ? "D" : "S");
    }
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"W", "D", "W", "D"}));
}

}  // namespace
