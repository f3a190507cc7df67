// Identification and chip erase of the cartridge's flash chip, repeated until an erase has been
// seen through, and the wait for the erase.
#include "app/identify_erase.h"

#include <cstdio>
#include <cstring>

#include "app/messages.h"
#include "board/cartridge_bus.h"
#include "board/protocol.h"
#include "platform/console.h"

namespace {

// Built on kCommandPauseMs, so a change to the common pause moves this one with it.
constexpr std::uint16_t kReadTopBankPauseMs = kCommandPauseMs + 20;
constexpr std::uint16_t kEraseBusyPauseMs = 500;
constexpr std::uint16_t kReadLengthErrorPauseMs = 500;
// The counter is raised before it is compared, so 399 readings may pass and the 400th ends the
// wait. Each is followed by a 500 ms pause, which puts the time-out at no less than 200 s.
constexpr std::uint16_t kEraseBusyLimit = 399;
constexpr int kFlashIdLength = 8;

template <std::size_t N>
bool one_of(std::uint8_t code, const std::uint8_t (&accepted)[N]) {
  for (std::uint8_t candidate : accepted) {
    if (code == candidate) return true;
  }
  return false;
}

// Either match is enough: a listed maker code in byte 0 passes whatever the device code in byte 2
// is, and the other way round. The remaining bytes are only shown.
bool flash_id_accepted(const std::uint8_t (&id)[kFlashIdLength]) {
  return one_of(id[0], protocol::kAcceptedMakerCodes) || one_of(id[2], protocol::kAcceptedDeviceCodes);
}

// The format must take six integers, as kReadRom and kFlashId do.
void print_first_six(const char* format, const ReadBuffer& buffer) {
  const std::uint8_t* b = buffer.bytes;
  platform::print(format, b[0], b[1], b[2], b[3], b[4], b[5]);
}

struct FlashCycle {
  std::uint32_t address;
  std::uint16_t data;
};

// The chip takes a command only after the two unlock cycles, so the rows must stay in this order.
constexpr FlashCycle kAutoselectEntry[] = {
    {protocol::kUnlockAddress1, protocol::kUnlockData1},
    {protocol::kUnlockAddress2, protocol::kUnlockData2},
    {protocol::kUnlockAddress1, protocol::kAutoselectCommand},
};
constexpr FlashCycle kReset[] = {{protocol::kUnlockAddress1, protocol::kResetCommand}};
// Six cycles: the unlock pair is needed twice, before the setup command and again before the erase
// command. A chip that sees them out of order does not start erasing.
constexpr FlashCycle kChipErase[] = {
    {protocol::kUnlockAddress1, protocol::kUnlockData1},
    {protocol::kUnlockAddress2, protocol::kUnlockData2},
    {protocol::kUnlockAddress1, protocol::kEraseSetupCommand},
    {protocol::kUnlockAddress1, protocol::kUnlockData1},
    {protocol::kUnlockAddress2, protocol::kUnlockData2},
    {protocol::kUnlockAddress1, protocol::kChipEraseCommand},
};

template <std::size_t N>
void send_cycles(const BoardLink& link, const FlashCycle (&cycles)[N]) {
  for (const FlashCycle& cycle : cycles) ws_flash_command(link, cycle.address, cycle.data);
}

BlockRead read_into(const BoardLink& link, ReadBuffer* buffer) {
  return ws_read_block(link, protocol::kWindowStart, buffer->bytes, kBlockBufferSize);
}

// One identification attempt; an accepted chip is erased and waited for.
Outcome identify_and_erase_once(const BoardLink& link, ReadBuffer* buffer, bool* erase_seen) {
  using namespace protocol;
  set_mode(link, kWonderSwanSetup);
  delay_ms(kSettlePauseMs);
  ws_set_bank(link, kWindowBankRegister, kTopBank, kReadTopBankPauseMs);
  read_into(link, buffer);
  print_first_six(messages::kReadRom, *buffer);

  send_cycles(link, kAutoselectEntry);
  delay_ms(kSettlePauseMs);
  // Drops bytes left over from earlier traffic and zeroes the start of the buffer, so that the ID
  // read next is not mixed with the ROM bytes read above.
  ws_flush_rx(link, buffer);
  read_into(link, buffer);
  print_first_six(messages::kFlashId, *buffer);
  std::uint8_t id[kFlashIdLength];
  std::memcpy(id, buffer->bytes, sizeof id);
  // The chip leaves autoselect mode before the verdict, so a new attempt and the erase both start
  // from ordinary reading.
  send_cycles(link, kReset);
  delay_ms(kSettlePauseMs);

  // Going on with *erase_seen still false is what makes ws_identify_and_erase start another
  // attempt.
  if (!flash_id_accepted(id)) {
    platform::print("%s", messages::kFlashIdMismatch);
    platform::print("%s", messages::kRetrying);
    return kGoOn;
  }
  platform::print("%s", messages::kErasing);
  send_cycles(link, kChipErase);
  delay_ms(kSettlePauseMs);
  ws_set_bank(link, kWindowBankRegister, 0, kCommandPauseMs);
  // A stale byte taken as the first poll could pass for the chip's state, so the line is emptied
  // first.
  ws_flush_rx(link, buffer);
  return ws_wait_for_flash_chip_erase_ff(link, 1, buffer, erase_seen);
}

// The pause lets the rest of a late block arrive before it is taken off the line; otherwise the
// next poll would begin in the middle of it.
void read_length_error(const BoardLink& link, ReadBuffer* buffer) {
  delay_ms(kReadLengthErrorPauseMs);
  com_take_waiting(link, buffer->bytes, kReadChunk);
  platform::print("%s", messages::kReadLengthError);
}

constexpr Outcome kEraseTimedOut{Ending::Failed, messages::kEraseTimedOut};
constexpr Outcome kEraseCutOff{Ending::Failed, messages::kEraseTimedOut, true};

}  // namespace

Outcome ws_identify_and_erase(const BoardLink& link) {
  ReadBuffer buffer;
  bool eraseSeen = false;
  // An attempt also counts as unseen when its very first poll reads erased: the erase is then sent
  // again until a busy reading has come before the erased one.
  do {
    Outcome outcome = identify_and_erase_once(link, &buffer, &eraseSeen);
    if (!goes_on(outcome)) return outcome;
  } while (!eraseSeen);
  return kGoOn;
}

Outcome ws_wait_for_flash_chip_erase_ff(const BoardLink& link, std::uint8_t print, ReadBuffer* buffer,
                                        bool* erase_seen) {
  std::uint16_t busyReadings = 0;
  for (;;) {
    BlockRead read = ws_read_block_pausing(link, protocol::kWindowStart, kCommandPauseMs, buffer->bytes,
                                           kBlockBufferSize);
    // Tested before the count, because a port that is gone also gives short reads and would be
    // taken for a reason to retry.
    if (board_port_gone(link)) return kEraseCutOff;
    if (read.count != protocol::kBlockLength) {
      read_length_error(link, buffer);
      if (!*erase_seen) return kGoOn;
      // The chip has been seen erasing, and nothing may be written before it reads erased: the
      // wait goes on. A failed poll shows no finished erase, so it counts like a busy reading and
      // the time-out still bounds the wait.
      if (++busyReadings > kEraseBusyLimit) return kEraseTimedOut;
      continue;
    }
    if (print != 0) {
      platform::print(messages::kErasePoll, buffer->bytes[0]);
      // The poll text has no newline, so a line-buffered console would hold it back without the
      // flush.
      std::fflush(stdout);
    }
    // During an erase the chip answers reads with status bits, the top one 0, so one byte is
    // enough to tell busy from erased.
    if (buffer->bytes[0] == protocol::kErasedByte) {
      platform::print("\n");
      return kGoOn;
    }
    *erase_seen = true;
    delay_ms(kEraseBusyPauseMs);
    if (++busyReadings > kEraseBusyLimit) return kEraseTimedOut;
  }
}

void ws_flush_rx(const BoardLink& link, ReadBuffer* buffer) {
  // Ends at the first read that brings nothing, so it lasts as long as bytes keep coming.
  while (com_read_bytes(link, buffer->bytes, kBlockBufferSize, protocol::kBlockLength).count > 0) {
    platform::print("%s", messages::kFlushingRx);
    delay_ms(kCommandPauseMs);
  }
  std::memset(buffer->bytes, 0, protocol::kBlockLength);
}
