// Is this a known dump: an image's hashes matched against the DAT files the user set up once (in
// the default folder) or names with --dat. Only what the hashes say is said: SHA-1 where the
// entry has one, otherwise CRC32 and size.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "cartridge/image_sums.h"

// The image as the DATs list ROMs: its bytes.
struct DumpHashes {
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  char sha1[41] = {};
};
DumpHashes hashes_of(const ImageSums& sums);

// The verdict lines after the hashes, one per DAT read: "Known dump: ..." or "Not in ...", and
// one line for each DAT that could not be read as it stands. dat: --dat's PATH (a file, or a
// folder of *.dat and *.xml), or nullptr for the default folder; no DAT anywhere says nothing.
void print_dat_verdicts(const DumpHashes& dump, const char* dat);

// The same as a JSON value: null with no DAT, else the match or the DATs it is not in.
nlohmann::json dat_verdict_json(const DumpHashes& dump, const char* dat);
