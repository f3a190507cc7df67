/*
 * Checks the running sums kept over an image as its bytes arrive: byte count, last 16 bytes,
 * 16-bit checksum, CRC-32 and SHA-1. Each test feeding bytes starts from a fresh ImageSums, passes
 * consecutive pieces to sums_add in image order, and then asks for the results. The footer test
 * needs no sums, since it decodes fields straight from a footer array.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cartridge/image_sums.h"

namespace {

std::vector<std::uint8_t> numbered(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  // The cast wraps at 256: index 36 gives 255 and index 37 gives 6. Since 7 is odd, no value
  // repeats within 256 bytes, so a shifted or reordered tail shows.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return bytes;
}

// However the bytes are cut into pieces, the tail is the last 16 and the checksum leaves out the
// last two.
TEST(ImageSumsTest, TheTailAndChecksumDoNotDependOnHowTheBytesCome) {
  const std::vector<std::uint8_t> image = numbered(1000);
  std::uint16_t expected = 0;
  // Adding 2 to i, rather than subtracting it from the unsigned size, cannot wrap below zero. The
  // sum is kept modulo 65536.
  for (std::size_t i = 0; i + 2 < image.size(); ++i) expected = static_cast<std::uint16_t>(expected + image[i]);
  for (std::size_t piece : {1u, 2u, 15u, 16u, 17u, 333u, 1000u}) {
    ImageSums sums;
    for (std::size_t at = 0; at < image.size(); at += piece) {
      // The last piece may be short: with 333 it is a single byte, so the tail must join bytes
      // from two calls.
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
  // The checksum is stored low byte first, so 0x34 then 0x12 reads as 0x1234.
  footer[rom_image::kChecksum] = 0x34;
  footer[rom_image::kChecksum + 1] = 0x12;
  EXPECT_EQ(footer_checksum(footer), 0x1234);
  const struct {
    std::uint8_t code;
    std::uint32_t bytes;
  } cases[] = {{0x00, 128u << 10}, {0x03, 1u << 20}, {0x08, 8u << 20}, {0x0A, 0}, {0xFF, 0}};
  for (const auto& c : cases) {
    // Only the size code changes between cases; codes 0x0A and 0xFF must give 0.
    footer[rom_image::kRomSize] = c.code;
    EXPECT_EQ(footer_rom_bytes(footer), c.bytes) << int{c.code};
  }
}

// Published check values; each text also goes in one byte at a time, which crosses every
// 64-byte block boundary of SHA-1 on its own.
TEST(ImageSumsTest, CrcAndShaOneGiveThePublishedValues) {
  const struct {
    const char* text;
    std::uint32_t crc;
    const char* sha1;
  } cases[] = {
      {"", 0x00000000u, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", 0x352441C2u, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"123456789", 0xCBF43926u, "f7c3bc1d808e04732adf679965ccc34ca7ae3441"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 0x171A3F5Fu,
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u, "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
  };
  for (const auto& c : cases) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.text);
    const std::size_t length = std::char_traits<char>::length(c.text);
    ImageSums whole;
    sums_add(&whole, bytes, length);
    ImageSums piecemeal;
    // For the empty text this loop makes no call, so an untouched ImageSums must already give the
    // empty message's values.
    for (std::size_t i = 0; i < length; ++i) sums_add(&piecemeal, bytes + i, 1);
    for (const ImageSums* sums : {&whole, &piecemeal}) {
      EXPECT_EQ(sums_crc32(*sums), c.crc) << c.text;
      // Forty hex digits and the terminating null.
      char hex[41];
      sums_sha1_hex(*sums, hex);
      EXPECT_STREQ(hex, c.sha1) << c.text;
    }
  }
}

// A million 'a': SHA-1's long test, and a length past 32 bits of bit count.
TEST(ImageSumsTest, AMillionBytesInBankSizedPieces) {
  std::vector<std::uint8_t> piece(65536, 'a');
  ImageSums sums;
  std::size_t left = 1000000;
  while (left > 0) {
    // Fifteen full pieces leave 16960 bytes for the last.
    std::size_t n = left < piece.size() ? left : piece.size();
    sums_add(&sums, piece.data(), n);
    left -= n;
  }
  char hex[41];
  sums_sha1_hex(sums, hex);
  EXPECT_STREQ(hex, "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

}  // namespace
