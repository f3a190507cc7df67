/*
 * Runs a 16-bit byte sum, a CRC-32, a SHA-1 and a sliding copy of the last 16 bytes side by side
 * over data fed in pieces of any size. sums_add moves them all forward in one ImageSums; the
 * functions that give results leave it unchanged, so they can be called between pieces. The footer
 * functions read only the 16 bytes handed to them, which lets stored values be compared with
 * summed ones.
 */
#include "cartridge/image_sums.h"

#include <cstdio>
#include <cstring>


namespace {

// The reflected CRC-32 of zlib and the ROM lists, polynomial 0xEDB88320.
struct CrcTable {
  std::uint32_t entry[256];
};

// Each entry is its index after eight single-bit steps, so sums_add needs one lookup per byte.
constexpr CrcTable make_crc_table() {
  CrcTable table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table.entry[n] = c;
  }
  return table;
}

constexpr CrcTable kCrcTable = make_crc_table();

// bits must be 1 to 31: 0 would shift by 32, which is undefined.
std::uint32_t rotate_left(std::uint32_t value, int bits) { return value << bits | value >> (32 - bits); }

void sha1_compress(std::uint32_t (&state)[5], const std::uint8_t* block) {
  std::uint32_t w[80];
  for (int i = 0; i < 16; ++i) {
    w[i] = static_cast<std::uint32_t>(block[4 * i]) << 24 | static_cast<std::uint32_t>(block[4 * i + 1]) << 16 |
           static_cast<std::uint32_t>(block[4 * i + 2]) << 8 | block[4 * i + 3];
  }
  for (int i = 16; i < 80; ++i) w[i] = rotate_left(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 80; ++i) {
    std::uint32_t f = 0;
    std::uint32_t k = 0;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    std::uint32_t next = rotate_left(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rotate_left(b, 30);
    b = a;
    a = next;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

// The block is compressed as soon as it fills, so blockUsed is 0 to 63 on return. With 60 used, 10
// new bytes split into 4 and 6.
void sha1_add(Sha1* sha, const std::uint8_t* data, std::size_t count) {
  while (count > 0) {
    std::size_t room = sizeof sha->block - sha->blockUsed;
    std::size_t taken = count < room ? count : room;
    std::memcpy(sha->block + sha->blockUsed, data, taken);
    sha->blockUsed += taken;
    data += taken;
    count -= taken;
    if (sha->blockUsed == sizeof sha->block) {
      sha1_compress(sha->state, sha->block);
      sha->blockUsed = 0;
    }
  }
}

}  // namespace

void sums_add(ImageSums* sums, const std::uint8_t* data, std::size_t count) {
  std::uint32_t crc = sums->crc;
  for (std::size_t i = 0; i < count; ++i) {
    sums->total = static_cast<std::uint16_t>(sums->total + data[i]);
    crc = kCrcTable.entry[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
  }
  sums->crc = crc;
  sha1_add(&sums->sha1, data, count);
  constexpr std::size_t kTail = rom_image::kFooterLength;
  if (count >= kTail) {
    std::memcpy(sums->tail, data + count - kTail, kTail);
  } else {
    // A piece of 3 bytes moves the newest 13 to the front, overlapping themselves, and goes in
    // behind them.
    std::memmove(sums->tail, sums->tail + count, kTail - count);
    std::memcpy(sums->tail + kTail - count, data, count);
  }
  sums->bytes += count;
}

std::uint16_t sums_checksum(const ImageSums& sums) {
  constexpr std::size_t kLast = rom_image::kFooterLength - 1;
  // Right only once the image's end has been added, when tail[14] and tail[15] are the stored sum;
  // the subtraction wraps at 16 bits.
  return static_cast<std::uint16_t>(sums.total - sums.tail[kLast - 1] - sums.tail[kLast]);
}

std::uint16_t footer_checksum(const std::uint8_t (&footer)[rom_image::kFooterLength]) {
  // Low byte first: 0x34, 0x12 gives 0x1234.
  return static_cast<std::uint16_t>(footer[rom_image::kChecksum] | footer[rom_image::kChecksum + 1] << 8);
}

std::uint32_t footer_rom_bytes(const std::uint8_t (&footer)[rom_image::kFooterLength]) {
  for (const rom_image::RomSize& size : rom_image::kRomSizes) {
    if (size.code == footer[rom_image::kRomSize]) return size.bytes;
  }
  return 0;
}

std::uint32_t sums_crc32(const ImageSums& sums) { return ~sums.crc; }

// The closing padding runs on a copy, so that the sums can still take more bytes.
void sums_sha1_hex(const ImageSums& sums, char (&hex)[41]) {
  Sha1 sha = sums.sha1;
  const std::uint64_t bits = sums.bytes * 8;
  const std::uint8_t one = 0x80;
  const std::uint8_t zero = 0;
  // Zeros stop at 56 to leave 8 bytes for the bit length. If 0x80 lands beyond that, they fill
  // this block and run on into the next.
  sha1_add(&sha, &one, 1);
  while (sha.blockUsed != 56) sha1_add(&sha, &zero, 1);
  std::uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  sha1_add(&sha, length, sizeof length);
  // Each write ends in a zero that the next overwrites; the last falls at hex[40].
  for (int i = 0; i < 5; ++i) std::snprintf(hex + 8 * i, 9, "%08x", sha.state[i]);
}
