/*
 * Cuts UTF-8 text at character boundaries, backing up from a byte limit or walking forward to a
 * UTF-16 limit.
 */
#include "text.h"

namespace platform {

std::size_t whole_utf8_characters(const char* text, std::size_t length) {
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  return length;
}

std::size_t bytes_of_utf16_units(const char* text, std::size_t units) {
  std::size_t at = 0;
  std::size_t counted = 0;
  while (text[at] != '\0') {
    auto lead = static_cast<unsigned char>(text[at]);
    std::size_t sequence = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::size_t weight = sequence == 4 ? 2 : 1;
    // A 4-byte character with one unit left is dropped whole.
    if (counted + weight > units) break;
    // Stops early at a byte that continues nothing, the terminator included, so a truncated
    // sequence is never overrun.
    std::size_t next = at + 1;
    while (next < at + sequence && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    at = next;
    counted += weight;
  }
  return at;
}

}  // namespace platform
