// The erase polls: block reads of the window until the chip's first byte reads erased.
#include "cartridge/erase_poll.h"

#include <cstring>

#include "board/cartridge_bus.h"
#include "board/protocol.h"
#include "cartridge/jedec.h"

namespace {

constexpr CartridgeResult kEraseTimedOut{CartridgeEnd::EraseTimedOut, false};
constexpr CartridgeResult kEraseCutOff{CartridgeEnd::EraseTimedOut, true};

void read_length_error(const BoardLink& link, ReadBuffer* buffer, CartridgeEvents* events) {
  delay_ms(kReadLengthErrorPauseMs);
  com_take_waiting(link, buffer->bytes, kReadChunk);
  events->erase_poll_short();
}

}  // namespace

CartridgeResult ws_wait_for_flash_chip_erase_ff(const BoardLink& link, std::uint8_t print, const ChipTimes& times,
                                                ReadBuffer* buffer, bool* erase_seen, CartridgeEvents* events) {
  std::uint16_t busyReadings = 0;
  for (;;) {
    BlockRead read = ws_read_block_pausing(link, protocol::kWindowStart, kCommandPauseMs, buffer->bytes,
                                           kBlockBufferSize);
    if (board_port_gone(link)) return kEraseCutOff;
    if (read.count != protocol::kBlockLength) {
      read_length_error(link, buffer, events);
      if (!*erase_seen) return kStepDone;
      // The chip has been seen erasing, and nothing may be written before it reads erased: the
      // wait goes on. A failed poll shows no finished erase, so it counts like a busy reading and
      // the time-out still bounds the wait.
      if (++busyReadings > times.eraseBusyLimit) return kEraseTimedOut;
      continue;
    }
    if (print != 0) events->erase_poll(buffer->bytes[0]);
    if (buffer->bytes[0] == jedec::kErasedByte) {
      events->erase_finished();
      return kStepDone;
    }
    *erase_seen = true;
    delay_ms(times.eraseBusyPauseMs);
    if (++busyReadings > times.eraseBusyLimit) return kEraseTimedOut;
  }
}

CartridgeResult wait_for_sector(const BoardLink& link, std::uint32_t address, std::uint32_t time_out_ms,
                                const ChipTimes& times, CartridgeEvents* events) {
  const std::uint32_t mostPolls = time_out_ms / (times.sectorPollPauseMs + kPollPausesMs) + 1;
  ReadBuffer buffer;
  for (std::uint32_t polls = 0; polls < mostPolls; ++polls) {
    BlockRead read = ws_read_block_pausing(link, address, kCommandPauseMs, buffer.bytes, kBlockBufferSize);
    if (board_port_gone(link)) return kEraseCutOff;
    if (read.count == protocol::kBlockLength && buffer.bytes[0] == jedec::kErasedByte) return kStepDone;
    if (read.count != protocol::kBlockLength) read_length_error(link, &buffer, events);
    delay_ms(times.sectorPollPauseMs);
  }
  return kEraseTimedOut;
}

void ws_flush_rx(const BoardLink& link, ReadBuffer* buffer, CartridgeEvents* events) {
  while (com_read_bytes(link, buffer->bytes, kBlockBufferSize, protocol::kBlockLength).count > 0) {
    events->input_flushed();
    delay_ms(kCommandPauseMs);
  }
  std::memset(buffer->bytes, 0, protocol::kBlockLength);
}
