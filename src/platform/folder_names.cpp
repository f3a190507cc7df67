/*
 * Matches file names against suffixes without regard to case, and orders fixed-size name entries
 * by byte value, so "B" sorts before "a".
 */
#include "folder_names.h"

#include <cctype>
#include <cstring>

namespace platform {

bool ends_with_one_of(const char* name, const char* const* suffixes, int count) {
  const std::size_t length = std::strlen(name);
  for (int i = 0; i < count; ++i) {
    const std::size_t suffix = std::strlen(suffixes[i]);
    // A name equal to the suffix is no match, and a shorter one would wrap the index below.
    if (length <= suffix) continue;
    bool same = true;
    for (std::size_t k = 0; k < suffix && same; ++k) {
      same = std::tolower(static_cast<unsigned char>(name[length - suffix + k])) ==
             std::tolower(static_cast<unsigned char>(suffixes[i][k]));
    }
    if (same) return true;
  }
  return false;
}

int by_name(const void* a, const void* b) {
  return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

}  // namespace platform
