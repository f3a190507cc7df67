// Paths as Windows opens them: UTF-8 made UTF-16, in the \\?\ form when too long for the plain one.
#pragma once

#include <windows.h>

#include <cstddef>

namespace platform {

// The longest path Windows handles, in UTF-16 units, and the longest in UTF-8 bytes.
constexpr int kWidePathCapacity = 32768;
constexpr std::size_t kPathCapacity = 3 * kWidePathCapacity;
// Below this the plain form of a path works; from it on the \\?\ form is needed.
constexpr int kPlainPathLimit = MAX_PATH - 12;

using WidePath = wchar_t[kWidePathCapacity];
// A path as Windows opens it, with the room its making needs. Each caller keeps its own, so that
// the interrupt handler's thread never shares one with the main thread.
struct WideName {
  WidePath path;
  WidePath full;
};

// The UTF-8 path as Windows opens it, in name.path: UTF-16, in the \\?\ form when it is too long
// for the plain one. False for a path that is no UTF-8 or too long even so.
bool wide_path(const char* path, WideName& name);
// Where the last piece of a path starts: after its last separator of either kind.
const char* last_component(const char* path);
// The names Windows keeps for its devices, in any folder and with any extension: CON, AUX.txt.
bool is_device_name(const char* path);

}  // namespace platform
