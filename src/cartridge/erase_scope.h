// What the erase before the writing covers, and what it found.
#pragma once

#include <cstdint>
#include <cstdio>

#include "cartridge/write_plan.h"

// The plain run erases the whole chip; a quick one only the sectors under the image, from
// imageStart (a flash offset, bank 0 first) to the top.
struct EraseScope {
  bool quick = false;
  std::uint32_t imageStart = 0;
  // Set by the erase: where the erased part begins. 0 when the whole chip was erased; a sector
  // that holds the image's start may begin below it.
  std::uint32_t erasedFrom = 0;
  // --update: the image (imageSize bytes) that the sectors under it are compared with before
  // anything is erased, and the writing's plan, in which the erase leaves the sectors to write.
  // nullptr: no comparison. The erase sets imageHeld when every sector already holds the image.
  std::FILE* compareWith = nullptr;
  std::uint32_t imageSize = 0;
  WritePlan* plan = nullptr;
  bool imageHeld = false;
};
