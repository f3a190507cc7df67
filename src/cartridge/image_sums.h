// What is summed over an image as its bytes go by, in --info and after --read: the footer's own
// 16-bit checksum, the footer itself (the last 16 bytes), and the CRC32 and SHA-1 that ROM lists
// name images by.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cartridge/rom_image.h"

struct Sha1 {
  std::uint32_t state[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  std::uint8_t block[64] = {};
  std::size_t blockUsed = 0;
};

struct ImageSums {
  std::uint64_t bytes = 0;
  std::uint16_t total = 0;  // every byte so far
  std::uint8_t tail[rom_image::kFooterLength] = {};  // the last bytes so far, oldest first
  std::uint32_t crc = 0xFFFFFFFFu;  // before its final inversion
  Sha1 sha1;
};

void sums_add(ImageSums* sums, const std::uint8_t* data, std::size_t count);

// The checksum as the footer defines it: every byte but the footer's last two (the stored sum).
std::uint16_t sums_checksum(const ImageSums& sums);
std::uint16_t footer_checksum(const std::uint8_t (&footer)[rom_image::kFooterLength]);

// The image size the footer's ROM size code names; 0 for a code it does not know.
std::uint32_t footer_rom_bytes(const std::uint8_t (&footer)[rom_image::kFooterLength]);

std::uint32_t sums_crc32(const ImageSums& sums);
// The SHA-1 digest as 40 lowercase hex digits and a closing zero.
void sums_sha1_hex(const ImageSums& sums, char (&hex)[41]);
