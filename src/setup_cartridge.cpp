// The WonderSwan cartridge as the board reaches it: bank select and flash cycle frames, block
// reads, data frames, the wait for the chip erase, and the progress bar of the writing.
#include <cstring>

#include "messages.h"
#include "protocol.h"
#include "rs232.h"
#include "setup.h"

namespace {

constexpr std::uint16_t kEraseBusyPauseMs = 500;
constexpr std::uint16_t kReadLengthErrorPauseMs = 500;
constexpr std::uint16_t kEraseBusyLimit = 399;

// A block read: the address command, the block read command, the bytes, the stop. The erase poll
// pauses after each of the two commands, since the chip is busy meanwhile.
std::int32_t read_block_pausing(std::uint32_t address, std::uint16_t pause_ms) {
  set_number(address, protocol::kAddress);
  if (pause_ms != 0) delay_ms(pause_ms);
  set_mode(protocol::kBlockRead);
  if (pause_ms != 0) delay_ms(pause_ms);
  std::int32_t received = com_read_bytes(nullptr, protocol::kBlockLength);
  com_read_stop();
  return received;
}

std::int32_t paced_read_block(std::uint32_t address) { return read_block_pausing(address, kCommandPauseMs); }

void read_length_error() {
  delay_ms(kReadLengthErrorPauseMs);
  RS232_PollComport(cport_nr, readBuffer, kReadChunk);
  std::printf("%s", messages::kReadLengthError);
}

[[noreturn]] void erase_timed_out() {
  std::printf("%s", messages::kEraseTimedOut);
  korvane_set_error_led();
  end_after_wait(1);
}

}  // namespace

void ws_flash_command(std::uint32_t address, std::uint16_t data) {
  const std::uint8_t frame[protocol::kFlashCycleLength] = {
      protocol::kFlashCycle,
      static_cast<std::uint8_t>(address >> 16),
      static_cast<std::uint8_t>(address >> 8),
      static_cast<std::uint8_t>(address),
      static_cast<std::uint8_t>(data >> 8),
      static_cast<std::uint8_t>(data),
  };
  com_send_unit(frame, protocol::kFlashCycleLength);
  delay_ms(kCommandPauseMs);
}

void ws_set_bank(std::uint8_t bank_register, std::uint8_t bank) {
  const std::uint8_t frame[protocol::kBankSelectLength] = {protocol::kBankSelect, bank_register, bank};
  com_send_unit(frame, protocol::kBankSelectLength);
  delay_ms(kCommandPauseMs);
}

std::int32_t ws_read_block(std::uint32_t address) { return read_block_pausing(address, 0); }

int ws_write_block(std::FILE* in) { return ws_write_block_from(in, protocol::kDataBytesPerFrame); }

int ws_write_block_from(std::FILE* in, std::int32_t from_file) {
  RS232_flushRX(cport_nr);
  int taken = com_write_frame_from_file(protocol::kDataFrame, in, from_file, protocol::kDataBytesPerFrame);
  if (taken >= 0) com_wait_for_ack();
  return taken;
}

void ws_flush_rx() {
  while (com_read_bytes(nullptr, protocol::kBlockLength) > 0) {
    std::printf("%s", messages::kFlushingRx);
    delay_ms(kCommandPauseMs);
  }
  std::memset(readBuffer, 0, protocol::kBlockLength);
}

void ws_wait_for_flash_chip_erase_ff(std::uint8_t print) {
  std::uint16_t busyReadings = 0;
  for (;;) {
    std::int32_t received = paced_read_block(protocol::kWindowStart);
    if (board_port_went_away()) erase_timed_out();
    if (received != protocol::kBlockLength) {
      read_length_error();
      if (flashEraseWorking != 1) return;
      // The chip has been seen erasing, and nothing may be written before it reads erased: the
      // wait goes on. A failed poll shows no finished erase, so it counts like a busy reading and
      // the time-out still bounds the wait.
      if (++busyReadings > kEraseBusyLimit) erase_timed_out();
      continue;
    }
    if (print != 0) {
      std::printf(messages::kErasePoll, readBuffer[0]);
      std::fflush(stdout);
    }
    if (readBuffer[0] == protocol::kErasedByte) {
      std::printf("\n");
      return;
    }
    flashEraseWorking = 1;
    delay_ms(kEraseBusyPauseMs);
    if (++busyReadings > kEraseBusyLimit) erase_timed_out();
  }
}

void print_progress_percent(std::uint32_t current, std::uint32_t step) {
  if (step == 0 || current == 0 || current % step != 0) return;
  std::printf("%s", messages::kProgressMark);
  std::fflush(stdout);
}
