// The waits for an erase: reading the chip until it reads erased, the whole chip or one sector,
// and the flush of what the board sent unasked.
#pragma once

#include <cstdint>

#include "board/channel.h"
#include "board/link.h"
#include "cartridge/chips.h"
#include "cartridge/events.h"

// The bytes the identification lines show. They are shown after reads whose count is not
// checked, so a short read shows what an earlier read left: the buffer lives for the whole
// identification and erase, across its attempts.
struct ReadBuffer {
  std::uint8_t bytes[kBlockBufferSize] = {};
};

// Polls until the chip reads erased. *erase_seen turns true once the chip has been seen busy
// erasing; a short read before that returns at once (the attempt is made again), after it
// counts as a busy reading. Ends after the chip's busy limit or when the port goes away. With
// print 1 every poll's byte is told.
CartridgeResult ws_wait_for_flash_chip_erase_ff(const BoardLink& link, std::uint8_t print, const ChipTimes& times,
                                                ReadBuffer* buffer, bool* erase_seen, CartridgeEvents* events);

// Polls inside a sector (at address in the window) until it reads erased, more often than the
// chip erase's poll; EraseTimedOut after time_out_ms.
CartridgeResult wait_for_sector(const BoardLink& link, std::uint32_t address, std::uint32_t time_out_ms,
                                const ChipTimes& times, CartridgeEvents* events);

// Reads until nothing more comes, telling each read that brought bytes, then clears the first 64
// bytes of the buffer.
void ws_flush_rx(const BoardLink& link, ReadBuffer* buffer, CartridgeEvents* events);
