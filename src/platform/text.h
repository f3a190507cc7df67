// UTF-8 text as the Windows API counts it, the same on every OS.
#pragma once

#include <cstddef>

namespace platform {

// The first length bytes of text (which has at least that many), shortened to end before a cut
// UTF-8 character: bytes 0x80..0xBF continue a sequence.
std::size_t whole_utf8_characters(const char* text, std::size_t length);

// The bytes of text's first `units` UTF-16 units, never ending inside a character: a 4-byte UTF-8
// sequence is two units. A byte that starts no sequence counts as one unit, as the conversion
// would replace it with one.
std::size_t bytes_of_utf16_units(const char* text, std::size_t units);

}  // namespace platform
