/*
 * Checks the running sums kept over an image that arrives in pieces, and the reading of the size
 * code and stored checksum from its footer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/image_sums.h"

namespace {

std::vector<std::uint8_t> numbered(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  // The cast wraps at 256: index 36 gives 255 and index 37 gives 6. Neighbouring bytes differ, so
  // a tail that is shifted by one shows up.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return bytes;
}

// However the bytes are cut into pieces, the tail is the last 16 and the checksum leaves out the
// last two.
TEST(ImageSumsTest, TheTailAndChecksumDoNotDependOnHowTheBytesCome) {
  const std::vector<std::uint8_t> image = numbered(1000);
  std::uint16_t expected = 0;
  // The sum wraps at 16 bits, and i + 2 stops it before the last two bytes.
  for (std::size_t i = 0; i + 2 < image.size(); ++i) expected = static_cast<std::uint16_t>(expected + image[i]);
  // The sizes lie below, at and above the 16 bytes of the tail; 1000 is the whole image at once.
  for (std::size_t piece : {1u, 2u, 15u, 16u, 17u, 333u, 1000u}) {
    ImageSums sums;
    for (std::size_t at = 0; at < image.size(); at += piece) {
      // The last piece is cut to what is left: with pieces of 333 it is a single byte.
      std::size_t count = image.size() - at < piece ? image.size() - at : piece;
      sums_add(&sums, image.data() + at, count);
    }
    EXPECT_EQ(sums.bytes, 1000u) << piece;
    EXPECT_EQ(sums_checksum(sums), expected) << piece;
    EXPECT_TRUE(std::equal(sums.tail, sums.tail + 16, image.end() - 16)) << piece;
  }
}

TEST(ImageSumsTest, TheFooterNamesItsSizeAndStoredChecksum) {
  std::uint8_t footer[rom_image::kFooterLength] = {};
  footer[rom_image::kChecksum] = 0x34;
  footer[rom_image::kChecksum + 1] = 0x12;
  // The low byte is stored first, so 0x34, 0x12 reads as 0x1234.
  EXPECT_EQ(footer_checksum(footer), 0x1234);
  const struct {
    std::uint8_t code;
    std::uint32_t bytes;
  } cases[] = {{0x00, 128u << 10}, {0x03, 1u << 20}, {0x08, 8u << 20}, {0x0A, 0}, {0xFF, 0}};
  // A code that stands for no size, such as 0x0A, gives 0.
  for (const auto& c : cases) {
    footer[rom_image::kRomSize] = c.code;
    EXPECT_EQ(footer_rom_bytes(footer), c.bytes) << int{c.code};
  }
}

}  // namespace
