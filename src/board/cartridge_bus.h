// The WonderSwan cartridge as the board reaches it: the bank select and flash cycle frames, block
// reads through the window, and data frames.
#pragma once

#include <cstdint>

#include "board/channel.h"
#include "board/link.h"
#include "board/protocol.h"

// The WonderSwan set-up command and its settle pause: the cartridge readied for the bus.
void ready_cartridge_bus(const BoardLink& link);

// One flash write cycle (address in the window, data word), then the command pause.
void ws_flash_command(const BoardLink& link, std::uint32_t address, std::uint16_t data);

// Maps bank into the bank register, then pauses pause_ms for the board to take it.
void ws_set_bank(const BoardLink& link, std::uint8_t bank_register, std::uint8_t bank, std::uint16_t pause_ms);

// A block read of the 64 bytes at address: the address command, the read command, the bytes
// (into buffer, at most capacity of them) and the stop, with no pause.
BlockRead ws_read_block(const BoardLink& link, std::uint32_t address, std::uint8_t* buffer, int capacity);
// The same with a pause after each of the two commands, for a chip that is busy meanwhile.
BlockRead ws_read_block_pausing(const BoardLink& link, std::uint32_t address, std::uint16_t pause_ms,
                                std::uint8_t* buffer, int capacity);

// A block read paced by its answer alone: the read command with no pause after it, for a board
// that keeps up with the line.
BlockRead ws_read_block_at_once(const BoardLink& link, std::uint32_t address, std::uint8_t* buffer, int capacity);

// What the frames so far have shown of the link.
struct FrameLink {
  // Its acknowledge can be waiting as soon as the frame has gone out, before a line could have
  // carried the frame: a link with no line beneath it.
  bool answersAtOnce = false;
  // The soonest any frame was acknowledged after it had gone out (0: none yet). A board cannot
  // program a frame far sooner than it ever has, so a '1' that comes much sooner is suspect.
  std::uint64_t fastestAckUs = 0;
  // How long the last frame's acknowledge took once the frame was out (0 on a link that answers
  // at once).
  std::uint64_t lastAckUs = 0;
};

// One data frame of 64 bytes, acknowledged. Waiting input is discarded right before the frame and
// again once it has gone out: the board cannot have answered the frame yet, and a stray
// acknowledge must not count for it. A '1' dropped after the frame still counts when no other
// comes soon; from then on the link is known to answer at once and is not discarded after.
// A '1' that comes in under half the fastest acknowledge so far counts only when no other follows
// within that time; when one does, the later one is the frame's.
AckWait ws_write_block(const BoardLink& link, const std::uint8_t (&data)[protocol::kDataBytesPerFrame],
                       FrameLink* seen);
