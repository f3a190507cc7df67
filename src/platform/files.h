// Files as the tool sees them: the ROM image it reads and the settings file it replaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace platform {

// Opens a regular file for buffered reading; nullptr for a missing file, a directory, a FIFO or
// a device, so that no such path can block or be read as a file.
std::FILE* open_regular_file(const char* path, const char* mode);

// The length of an open file in bytes; false when it cannot be told.
bool file_size(std::FILE* file, std::uint64_t* size);

// Replaces the file name with text, so that the name holds either its old content or the whole
// new one, never a part. False when the file could not be written.
bool replace_file(const char* name, const char* text, std::size_t length);

}  // namespace platform
