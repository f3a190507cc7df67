// What is summed over an image as its bytes go by, in --info and after --read: the footer's own
// 16-bit checksum and the footer itself (its last 16 bytes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/rom_image.h"

struct ImageSums {
  std::uint64_t bytes = 0;
  std::uint16_t total = 0;  // every byte so far
  std::uint8_t tail[rom_image::kFooterLength] = {};  // the last bytes so far, oldest first
};

void sums_add(ImageSums* sums, const std::uint8_t* data, std::size_t count);

// The checksum as the footer defines it: every byte but the footer's last two (the stored sum).
std::uint16_t sums_checksum(const ImageSums& sums);
std::uint16_t footer_checksum(const std::uint8_t (&footer)[rom_image::kFooterLength]);

// The image size the footer's ROM size code names; 0 for a code it does not know.
std::uint32_t footer_rom_bytes(const std::uint8_t (&footer)[rom_image::kFooterLength]);
