// The image as the cartridge holds it once written: the file's bytes in the top banks, at most
// its measured size, 0xFF after it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "board/protocol.h"

// The image's 64 bytes at offset (from the image's start) into out. The passes read the image
// in order, and a seek would throw away the stream's buffer for every block: the file is moved
// only when it is elsewhere. False when the file did not give its bytes.
bool image_block(std::FILE* file, std::uint32_t size, std::uint32_t offset, std::uint8_t* out);
