// --update's comparison: each sector under the image read block by block up to the first block
// that differs from the image. A sector with no differing block already holds the image and is
// neither erased nor written; the others are marked in the writing's plan.
#pragma once

#include <cstdint>
#include <cstdio>

#include "board/link.h"
#include "cartridge/events.h"
#include "board/protocol.h"
#include "cartridge/geometry.h"
#include "cartridge/sector_map.h"
#include "cartridge/pass_result.h"
#include "cartridge/write_plan.h"

struct Comparison {
  PassResult pass{};      // Unreadable: where; the sectors from there on are marked
  bool imageRead = true;  // the image file read to its end
  SectorCount kept;       // the sectors (or parts under the image) that already hold it
  SectorCount differing;  // those marked to be erased and written
  std::uint32_t lowestDiffering = cart::kFlashSize;  // the first marked sector's start
};

// The blocks the comparison of an image of size bytes reads at most, and their banks.
std::uint32_t comparison_blocks(std::uint32_t size);

// Compares the cartridge with the image in file (size bytes) and marks in plan the sectors that
// differ. map: the chip's sectors, or nullptr where they are not known: the image's range is then
// one stretch, which differs as a whole. Only blocks the pass reader trusts count as the same; a
// block no read brings whole marks its sector and every one after it. Each block compared, and
// each one passed over, is told as done.
Comparison compare_with_image(const BoardLink& link, std::FILE* file, std::uint32_t size, const SectorMap* map,
                              CartridgeEvents* events, WritePlan* plan);
