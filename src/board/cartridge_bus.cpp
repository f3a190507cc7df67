// The cartridge frames and block reads over the command channel.
#include "board/cartridge_bus.h"

#include "platform/clock.h"

namespace {
// A board takes a few milliseconds to program a frame; after a doubled acknowledge its own comes
// well within this.
constexpr std::uint16_t kHeldAckWaitMs = 50;

// An acknowledge this much sooner than the fastest one seen is held: it may be the second '1' of
// the frame before, come late.
constexpr std::uint64_t kSuspectFraction = 2;

// The frame's acknowledge once the frame is out, with a suspiciously early one held for a
// follower; the fastest acknowledge is kept up to date. The follower gets the held wait, not the
// fastest frame's time: a frame can take the board longer than any before it, and a host busy
// elsewhere sees the follower late; taking the held '1' then sends the next frame to a board
// still programming. A held '1' that was the frame's own costs the wait once, as the fastest
// time then becomes its own.
AckWait wait_for_timed_ack(const BoardLink& link, FrameLink* seen) {
  std::uint64_t sent = platform::monotonic_us();
  AckWait wait = com_wait_for_ack(link, kAckWaitMs);
  if (wait != AckWait::Acknowledged) return wait;
  std::uint64_t took = platform::monotonic_us() - sent;
  if (seen->fastestAckUs != 0 && took * kSuspectFraction < seen->fastestAckUs) {
    AckWait follower = com_wait_for_ack(link, kHeldAckWaitMs);
    if (follower == AckWait::Gone) return follower;
    if (follower == AckWait::Acknowledged) took = platform::monotonic_us() - sent;
  }
  if (seen->fastestAckUs == 0 || took < seen->fastestAckUs) seen->fastestAckUs = took;
  seen->lastAckUs = took;
  return AckWait::Acknowledged;
}
}  // namespace

BlockRead ws_read_block_pausing(const BoardLink& link, std::uint32_t address, std::uint16_t pause_ms,
                                std::uint8_t* buffer, int capacity) {
  set_number(link, address, protocol::kAddress);
  if (pause_ms != 0) delay_ms(pause_ms);
  set_mode(link, protocol::kBlockRead);
  if (pause_ms != 0) delay_ms(pause_ms);
  BlockRead read = com_read_bytes(link, buffer, capacity, protocol::kBlockLength);
  com_read_stop(link);
  return read;
}

BlockRead ws_read_block(const BoardLink& link, std::uint32_t address, std::uint8_t* buffer, int capacity) {
  return ws_read_block_pausing(link, address, 0, buffer, capacity);
}

BlockRead ws_read_block_at_once(const BoardLink& link, std::uint32_t address, std::uint8_t* buffer, int capacity) {
  set_number(link, address, protocol::kAddress);
  com_send_unit(link, &protocol::kBlockRead, 1);
  BlockRead read = com_read_bytes(link, buffer, capacity, protocol::kBlockLength);
  com_read_stop(link);
  return read;
}

void ready_cartridge_bus(const BoardLink& link) {
  set_mode(link, protocol::kWonderSwanSetup);
  delay_ms(kSettlePauseMs);
}

void ws_flash_command(const BoardLink& link, std::uint32_t address, std::uint16_t data) {
  const std::uint8_t frame[protocol::kFlashCycleLength] = {
      protocol::kFlashCycle,
      static_cast<std::uint8_t>(address >> 16),
      static_cast<std::uint8_t>(address >> 8),
      static_cast<std::uint8_t>(address),
      static_cast<std::uint8_t>(data >> 8),
      static_cast<std::uint8_t>(data),
  };
  com_send_unit(link, frame, protocol::kFlashCycleLength);
  delay_ms(kCommandPauseMs);
}

void ws_set_bank(const BoardLink& link, std::uint8_t bank_register, std::uint8_t bank, std::uint16_t pause_ms) {
  const std::uint8_t frame[protocol::kBankSelectLength] = {protocol::kBankSelect, bank_register, bank};
  com_send_unit(link, frame, protocol::kBankSelectLength);
  delay_ms(pause_ms);
}

AckWait ws_write_block(const BoardLink& link, const std::uint8_t (&data)[protocol::kDataBytesPerFrame],
                       FrameLink* seen) {
  seen->lastAckUs = 0;
  com_discard_input(link);
  com_write_frame(link, protocol::kDataFrame, data, protocol::kDataBytesPerFrame);
  if (seen->answersAtOnce || !com_discard_waiting_ack(link)) return wait_for_timed_ack(link, seen);
  AckWait wait = com_wait_for_ack(link, kHeldAckWaitMs);
  if (wait != AckWait::TimedOut) return wait;
  seen->answersAtOnce = true;
  return AckWait::Acknowledged;
}
