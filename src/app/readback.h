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
Outcome ws_verify_rom(const BoardLink& link, std::FILE* file, std::uint32_t size, const char* name);

// A size for --read: a multiple of 64 KiB from 64 KiB to 8 MiB, in bytes or with a K or M suffix.
bool parse_read_size(const char* text, std::uint32_t* size);

// Reads the top size bytes of the cartridge into the file at path, which appears only when whole.
Outcome read_run(const BoardLink& link, const char* path, std::uint32_t size);
