// What an address command placed, checked. After an erase of --quick or --update the writing skips
// frames of only 0xFF and sends the address command again after each gap; a board that misses one
// lays the frames after it where its address was. The first frame after each address command is
// read back (with --update, where little was written, every frame written): one block read a gap.
#pragma once

#include <cstdint>
#include <cstdio>

#include "board/link.h"
#include "board/protocol.h"
#include "cartridge/events.h"
#include "cartridge/geometry.h"

// The frames the writing marks to be read back, one bit a frame of the flash.
struct PlacedFrames {
  bool everyFrame = false;  // every frame sent, not only the first after an address command
  std::uint32_t count = 0;
  std::uint8_t marked[cart::kFlashSize / protocol::kDataBytesPerFrame / 8] = {};
};

void mark_placed(PlacedFrames* placed, std::uint32_t flash_offset);
bool is_placed(const PlacedFrames& placed, std::uint32_t flash_offset);

// Reads each marked block back against the image in file (size bytes). A block that a careful
// read confirms is not the image's is told and ends with FrameMisplaced.
CartridgeResult ws_check_placed_frames(const BoardLink& link, std::FILE* file, std::uint32_t size,
                                       const PlacedFrames& placed, CartridgeEvents* events);
