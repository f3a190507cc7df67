// Where Linux's sysfs is read: /sys, or the tree that KORVANE_SYSFS names (one of the same layout,
// for tests).
#pragma once

namespace platform {

const char* sysfs_root();

}  // namespace platform
