// Reading the cartridge back, in the program's words: the verify pass after the writing, and the
// read of the cartridge into a file.
#pragma once

#include <cstdint>
#include <cstdio>

#include "app/command_line.h"
#include "app/endings.h"
#include "board/link.h"
#include "cartridge/verification.h"

// The first blocks of the banks below the image, read before a quick erase; fails as a read
// pass does.
Outcome sample_banks_below(const BoardLink& link, std::uint32_t size, BanksBelow* below);

// Reads the cartridge back and compares it with the image: prints the bar and the verdict; goes
// on only when every block matches. below: nullptr, or not sampled, where the whole chip was
// erased and every bank below the image must read erased.
Outcome verify_rom(const BoardLink& link, std::FILE* file, std::uint32_t size, const char* name, Check check,
                      const BanksBelow* below = nullptr);

// --read into a file that exists, without --force: refused with the command line, so that a ROM
// dropped on a shortcut that ends in --read is never replaced by a dump.
Refusal refuse_existing_read_target(const CommandLine& line);

// Whether a file can be read into at path: said, with the reason, before any board work.
Outcome check_read_target(const char* path);

// Reads the top size bytes of the cartridge into the file at path, which appears only when whole.
// Size 0: the size the cartridge's footer names.
Outcome read_run(const BoardLink& link, const char* path, std::uint32_t size, const char* dat);
