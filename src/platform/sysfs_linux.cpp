/*
 * Looks the root up afresh on each call; an empty variable counts as unset.
 */
#include "sysfs_linux.h"

#include <cstdlib>

namespace platform {

const char* sysfs_root() {
  const char* root = std::getenv("KORVANE_SYSFS");
  return root != nullptr && root[0] != '\0' ? root : "/sys";
}

}  // namespace platform
