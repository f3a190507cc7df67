/*
 * Cuts the image into 64-byte blocks, padding with 0xFF whatever the file does not fill.
 */
#include "cartridge/image_file.h"

#include <cstring>

#include "cartridge/jedec.h"

bool image_block(std::FILE* file, std::uint32_t size, std::uint32_t offset, std::uint8_t* out) {
  if (std::ftell(file) != static_cast<long>(offset) && std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) {
    return false;
  }
  // Size 100, offset 64: 36 bytes are read and 28 padded; at or past size none are wanted, which
  // is no failure.
  std::size_t wanted = offset < size ? size - offset : 0;
  if (wanted > protocol::kBlockLength) wanted = protocol::kBlockLength;
  std::size_t taken = wanted > 0 ? std::fread(out, 1, wanted, file) : 0;
  std::memset(out + taken, jedec::kErasedByte, protocol::kBlockLength - taken);
  return taken == wanted;
}
