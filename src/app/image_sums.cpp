/*
 * Keeps a running 16-bit sum, a byte count and the last 16 bytes of an image fed in pieces of any
 * size, so that the checksum and the footer's fields can be taken once the last piece is in.
 */
#include "app/image_sums.h"

#include <cstring>

void sums_add(ImageSums* sums, const std::uint8_t* data, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) sums->total = static_cast<std::uint16_t>(sums->total + data[i]);
  constexpr std::size_t kTail = rom_image::kFooterLength;
  if (count >= kTail) {
    std::memcpy(sums->tail, data + count - kTail, kTail);
  } else {
    // The ranges overlap, hence memmove: with count 4, bytes 4 to 15 slide to 0 to 11 and the new
    // four land at 12 to 15.
    std::memmove(sums->tail, sums->tail + count, kTail - count);
    std::memcpy(sums->tail + kTail - count, data, count);
  }
  sums->bytes += count;
}

std::uint16_t sums_checksum(const ImageSums& sums) {
  constexpr std::size_t kLast = rom_image::kFooterLength - 1;
  // Wraps modulo 65536 as the total does: a total of 0x0005 less 0x10 gives 0xFFF5.
  return static_cast<std::uint16_t>(sums.total - sums.tail[kLast - 1] - sums.tail[kLast]);
}

std::uint16_t footer_checksum(const std::uint8_t (&footer)[rom_image::kFooterLength]) {
  return static_cast<std::uint16_t>(footer[rom_image::kChecksum] | footer[rom_image::kChecksum + 1] << 8);
}

std::uint32_t footer_rom_bytes(const std::uint8_t (&footer)[rom_image::kFooterLength]) {
  for (const rom_image::RomSize& size : rom_image::kRomSizes) {
    if (size.code == footer[rom_image::kRomSize]) return size.bytes;
  }
  return 0;
}
