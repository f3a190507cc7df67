// What a failed verify or compare says of the cartridge, after its first-difference line: the map
// of the banks and what the differences point to, in the tool's words.
#pragma once

#include "cartridge/differences.h"

// below_kept: the banks below the image were to read as they did before a quick erase, not erased.
void print_diagnosis(const Differences& differences, bool below_kept = false);
