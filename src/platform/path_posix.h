// POSIX paths taken apart, for the platform's POSIX files.
#pragma once

#include <cstring>

namespace platform {

// The name's last component, from after its last '/'.
inline const char* last_component(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

}  // namespace platform
