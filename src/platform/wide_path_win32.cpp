// Paths as Windows opens them, and the names it keeps for its devices.
#include "wide_path_win32.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

namespace platform {

bool wide_path(const char* path, WideName& name) {
  wchar_t* out = name.path;
  // Length -1 converts the terminator too, so the count includes it; invalid UTF-8 gives 0.
  int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, out, kWidePathCapacity);
  if (length <= 0) return false;
  if (length < kPlainPathLimit || std::wcsncmp(out, L"\\\\?\\", 4) == 0) return true;
  wchar_t* full = name.full;
  DWORD fullLength = GetFullPathNameW(out, kWidePathCapacity, full, nullptr);
  // A buffer too small returns the size needed, which this catches too; the 8 units leave room for
  // the longest prefix, \\?\UNC\.
  if (fullLength == 0 || fullLength >= kWidePathCapacity - 8) return false;
  // \\server\share becomes \\?\UNC\server\share, its own two backslashes dropped.
  bool unc = full[0] == L'\\' && full[1] == L'\\';
  int written = unc ? std::swprintf(out, kWidePathCapacity, L"\\\\?\\UNC\\%ls", full + 2)
                    : std::swprintf(out, kWidePathCapacity, L"\\\\?\\%ls", full);
  return written > 0;
}

const char* last_component(const char* path) {
  const char* start = path;
  for (const char* c = path; *c != '\0'; ++c) {
    // The colon makes C:NUL yield NUL.
    if (*c == '\\' || *c == '/' || *c == ':') start = c + 1;
  }
  return start;
}

bool is_device_name(const char* path) {
  if (std::strncmp(path, "\\\\.\\", 4) == 0) return true;
  const char* base = last_component(path);
  // Cutting at the first dot, then trimming spaces, reduces "nul .tar.gz" to "nul".
  std::size_t length = 0;
  while (base[length] != '\0' && base[length] != '.') ++length;
  while (length > 0 && base[length - 1] == ' ') --length;
  // Holds the longest name, CONOUT$, with its terminator; the zero fill ends shorter ones.
  char upper[8] = {};
  if (length < 3 || length > 7) return false;
  for (std::size_t i = 0; i < length; ++i) {
    char c = base[i];
    upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  static constexpr const char* kFixed[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* name : kFixed) {
    if (std::strcmp(upper, name) == 0) return true;
  }
  // COM1 matches; COM10, five characters long, is an ordinary name.
  bool numbered = length == 4 && (std::strncmp(upper, "COM", 3) == 0 || std::strncmp(upper, "LPT", 3) == 0);
  return numbered && upper[3] >= '0' && upper[3] <= '9';
}

}  // namespace platform
