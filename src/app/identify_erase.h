// Identification and chip erase of the cartridge's flash chip.
#pragma once

#include <cstdint>

#include "app/outcome.h"
#include "board/channel.h"
#include "board/link.h"

// The bytes the identification lines show. They are printed after reads whose count is not
// checked, so a short read shows what an earlier read left: the buffer lives for the whole
// identification and erase, across its attempts.
struct ReadBuffer {
  std::uint8_t bytes[kBlockBufferSize] = {};
};

// Identifies the chip and erases it; repeats until an erase has been seen through. Ends the run
// when an erase does not finish.
Outcome ws_identify_and_erase(const BoardLink& link);

// Polls until the chip reads erased. *erase_seen turns true once the chip has been seen busy
// erasing; a short read before that returns at once (the attempt is made again), after it
// counts as a busy reading. Ends the run after 400 busy readings or when the port goes away.
Outcome ws_wait_for_flash_chip_erase_ff(const BoardLink& link, std::uint8_t print, ReadBuffer* buffer,
                                        bool* erase_seen);

// Reads until nothing more comes, saying so for each read that brought bytes, then clears the
// first 64 bytes of the buffer.
void ws_flush_rx(const BoardLink& link, ReadBuffer* buffer);
