// What an image holds before it is written (--info).
#pragma once

#include <cstdint>

// Whether an image of size bytes ends at the top of its last bank, where the console starts it.
bool fills_whole_banks(std::uint64_t size);

// "Checksum: stored 0x..., computed 0x...: ok" (or mismatch).
void print_checksum(std::uint16_t stored, std::uint16_t computed);

struct ImageSums;
// "CRC32: ...\nSHA-1: ...\n"
void print_image_digests(const ImageSums& sums);

// After "File not found": why the ROM could not be opened, where the system told.
void print_open_failure_reason();

// Prints what the image at path holds: size, banks and the footer decoded. The exit code: 0 for
// any readable image of 16 bytes to 8 MiB, 1 with the reason for any other file.
int print_rom_info(const char* path);
