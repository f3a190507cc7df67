// The flash run: the ROM file checked, the cartridge powered, identified and erased, the image
// written and, where asked, verified.
#pragma once

#include "app/outcome.h"
#include "board/link.h"

// Compare: the cartridge is only read and compared with the ROM, with no erase and no frame.
enum class RunKind { Write, WriteAndVerify, Compare };

// quick: only the sectors under the image are erased, where the chip's table tells them.
Outcome flash_run(const BoardLink& link, const char* rom_path, RunKind kind, bool quick = false);
