// Reading the cartridge back: the verify pass after the writing, and the read of the cartridge
// into a file.
#pragma once

#include <cstdint>
#include <cstdio>

#include "app/outcome.h"
#include "board/link.h"

// Reads the cartridge back and compares it with the image: the image's banks block by block, then
// the first block of every bank below them, which must read erased. Prints the bar and the
// verdict; goes on only when every block matches.
// Verify: after the writing. Compare: of a cartridge written before, with its own texts.
enum class Check { Verify, Compare };
Outcome ws_verify_rom(const BoardLink& link, std::FILE* file, std::uint32_t size, const char* name, Check check);

// The set-up command and its settle pause, for a pass with no identification before it.
void set_cartridge_up(const BoardLink& link);

// Whether a file can be read into at path: said, with the reason, before any board work.
Outcome check_read_target(const char* path);

// A size for --read: a multiple of 64 KiB from 64 KiB to 8 MiB, in bytes or with a K or M suffix.
bool parse_read_size(const char* text, std::uint32_t* size);

// Reads the top size bytes of the cartridge into the file at path, which appears only when whole.
// Size 0: the size the cartridge's footer names.
Outcome read_run(const BoardLink& link, const char* path, std::uint32_t size);
