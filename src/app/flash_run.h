// The flash run: the ROM file checked, the cartridge powered, identified and erased, the image
// written and, where asked, verified.
#pragma once

#include "app/outcome.h"
#include "board/link.h"

Outcome flash_run(const BoardLink& link, const char* rom_path, bool verify);
