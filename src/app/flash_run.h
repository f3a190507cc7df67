// The flash run: the ROM file checked, the cartridge powered, identified and erased, the image
// written and, where asked, verified; with --repeat, one cartridge after another.
#pragma once

#include <atomic>

#include "app/command_line.h"
#include "app/endings.h"
#include "board/link.h"

struct FlashChoices {
  // Flash, Verify (the writing, then the read-back), or Compare: the cartridge only read and
  // compared with the ROM, with no erase and no frame.
  Mode mode = Mode::Flash;
  bool quick = false;   // only the sectors under the image are erased, where the chip's table tells them
  bool repeat = false;  // one cartridge after another, each ended on its own, then the tally
  // Only the sectors that differ from the image are erased and written; the others are compared
  // and kept.
  bool update = false;
  // What an interrupt says before the program ends: the run keeps it to the tally so far.
  std::atomic<const char*>* interruptedLine = nullptr;
  // --compare: the DAT file or folder the image's verdict comes from (nullptr: the default folder).
  const char* dat = nullptr;
};

Outcome flash_run(const BoardLink& link, const char* rom_path, const FlashChoices& choices);
