// What an image holds before it is written (--info).
#pragma once

#include <cstdint>

#include "cartridge/image_sums.h"
#include "platform/files.h"

// Whether an image of size bytes ends at the top of its last bank, where the console starts it.
bool fills_whole_banks(std::uint64_t size);

// "Checksum: stored 0x..., computed 0x...: ok" (or mismatch).
void print_checksum(std::uint16_t stored, std::uint16_t computed);

// "CRC32: ...\nSHA-1: ...\n"
void print_image_digests(const ImageSums& sums);

// After "File not found": why the ROM could not be opened, where the system told.
void print_open_failure_reason();

// What --info finds in a file: the image's sums, or why there is none to show.
enum class ImageProblem { None, NotFound, TooLarge, TooShort, Unreadable };
struct ImageReport {
  ImageProblem problem = ImageProblem::None;
  bool unopened = false;  // NotFound: the open failed, for openFailure's reason
  platform::FileOpenFailure openFailure = platform::FileOpenFailure::None;
  std::uint64_t size = 0;
  ImageSums sums;
};
ImageReport read_image_report(const char* path);

// Prints what the image at path holds: size, banks and the footer decoded. The exit code: 0 for
// any readable image of 16 bytes to 8 MiB, 1 with the reason for any other file.
int print_rom_info(const char* path, const char* dat);
// The same for every file named, as one JSON array (--format json); 1 when one of them is no image.
int print_rom_info_json(char* const* paths, int count, const char* dat);
