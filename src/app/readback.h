// Reading the cartridge back: the verify pass after the writing, and the read of the cartridge
// into a file.
#pragma once

#include <cstdint>
#include <cstdio>

#include "app/outcome.h"
#include "board/link.h"
#include "board/protocol.h"

// Reads the cartridge back and compares it with the image: the image's banks block by block, then
// the first block of every bank below them, which must read erased. Prints the bar and the
// verdict; goes on only when every block matches.
// Verify: after the writing. Compare: of a cartridge written before, with its own texts.
enum class Check { Verify, Compare };

// The first block of every bank below the image, read before a quick erase, which leaves them as
// they were. A bank address line that does not reach the cartridge writes the image over one of
// them: the verify finds it changed.
struct BanksBelow {
  bool sampled = false;
  std::uint32_t erasedFrom = 0;  // the quick erase's start: from here up the banks read erased
  std::uint8_t first[protocol::kBankCount][protocol::kBlockLength] = {};
};
// Reads them; fails as a read pass does.
Outcome sample_banks_below(const BoardLink& link, std::uint32_t size, BanksBelow* below);

// below: nullptr, or not sampled, where the whole chip was erased and every bank below the image
// must read erased.
Outcome ws_verify_rom(const BoardLink& link, std::FILE* file, std::uint32_t size, const char* name, Check check,
                      const BanksBelow* below = nullptr);

// The set-up command and its settle pause, for a pass with no identification before it.
void set_cartridge_up(const BoardLink& link);

// Whether a file can be read into at path: said, with the reason, before any board work.
Outcome check_read_target(const char* path);


// Reads the top size bytes of the cartridge into the file at path, which appears only when whole.
// Size 0: the size the cartridge's footer names.
Outcome read_run(const BoardLink& link, const char* path, std::uint32_t size);
