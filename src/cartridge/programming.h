// Programming: the image written into the top banks of the cartridge in acknowledged frames.
#pragma once

#include <cstdint>
#include <cstdio>

#include "board/link.h"
#include "cartridge/events.h"
#include "cartridge/write_plan.h"


struct PlacedFrames;

// Writes the image into the top banks, in acknowledged frames, telling each frame as it is
// acknowledged; the frames the plan does not send are passed over. Ends on a missing acknowledge
// or a file that cannot be read to its end. placed: nullptr, or where the frames an address
// command placed (or every frame sent) are marked to be read back.
CartridgeResult ws_program_rom(const BoardLink& link, std::FILE* file, std::uint32_t size, CartridgeEvents* events,
                               const WritePlan& plan = WritePlan{}, PlacedFrames* placed = nullptr);

// Writes length bytes (whole frames) from a flash offset as the writing does, passing over frames
// of only 0xFF: for erased flash that is to hold those bytes again.
CartridgeResult ws_program_bytes(const BoardLink& link, std::uint32_t start, const std::uint8_t* bytes,
                                 std::uint32_t length);
