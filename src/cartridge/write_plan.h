// What the writing sends of the image. The plain run sends every frame. After an erase of
// --quick or --update a frame of only 0xFF is not sent: the erased chip holds those bytes, and
// programming 0xFF changes no bit. After --update's comparison only the frames of the sectors
// that differed are sent.
#pragma once

#include <cstdint>

#include "board/protocol.h"
#include "cartridge/geometry.h"

// A CFI table counts sector sizes in 256 bytes: the plan marks the flash in that unit.
constexpr std::uint32_t kPlanUnitBytes = 256;

struct WritePlan {
  bool skipErasedFrames = false;
  bool sectorsOnly = false;  // false: every sector under the image is written
  // The erase read the image's range back, so the chip is idle in its read mode: the writing
  // needs no settling pause before its first bank, as it does after the chip erase's poll.
  bool readBack = false;
  std::uint8_t rewrite[cart::kFlashSize / kPlanUnitBytes / 8] = {};
};

// Marks bytes from start (a flash offset, bank 0 first) to be written.
void mark_for_writing(WritePlan* plan, std::uint32_t start, std::uint32_t bytes);
bool marked_for_writing(const WritePlan& plan, std::uint32_t offset);
// The bytes the plan marks to be written.
std::uint32_t bytes_marked(const WritePlan& plan);

// Whether the frame at this flash offset, holding these bytes, goes to the board.
bool frame_is_sent(const WritePlan& plan, std::uint32_t offset, const std::uint8_t* frame);
