// Whether two paths name one file on Windows: by the file's identity where both open, or else by
// their comparable names.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "files.h"
#include "wide_path_win32.h"

namespace platform {
namespace {

// The path without its \\?\ prefix (\\?\UNC\server becomes \\server), in place.
void drop_long_prefix(wchar_t* path) {
  std::size_t skip = 0;
  if (std::wcsncmp(path, L"\\\\?\\UNC\\", 8) == 0) {
    skip = 6;
    path[6] = L'\\';
  } else if (std::wcsncmp(path, L"\\\\?\\", 4) == 0) {
    skip = 4;
  }
  if (skip != 0) std::wmemmove(path, path + skip, std::wcslen(path + skip) + 1);
}

// A name as two spellings of one path compare: the full path without the \\?\ prefix, its folder
// by the folder's long name (an 8.3 short name of it becomes the long one) where the folder
// exists. The name's own storage gives room for the folder's long form.
bool comparable_name(WideName& name, WidePath& out) {
  DWORD length = GetFullPathNameW(name.path, kWidePathCapacity, name.full, nullptr);
  if (length == 0 || length >= kWidePathCapacity) return false;
  drop_long_prefix(name.full);
  wchar_t* slash = std::wcsrchr(name.full, L'\\');
  if (slash == nullptr) return std::swprintf(out, kWidePathCapacity, L"%ls", name.full) > 0;
  // The folder with its closing separator ("C:\\" for the root), in the \\?\ form the long-name
  // call needs past MAX_PATH.
  const std::size_t folderLength = static_cast<std::size_t>(slash - name.full) + 1;
  const bool longForm = folderLength + 1 >= static_cast<std::size_t>(kPlainPathLimit);
  int written = std::swprintf(name.path, kWidePathCapacity, L"%ls%.*ls", longForm ? L"\\\\?\\" : L"",
                              static_cast<int>(folderLength), name.full);
  DWORD longLength = written > 0 ? GetLongPathNameW(name.path, name.path, kWidePathCapacity) : 0;
  if (longLength == 0 || longLength >= kWidePathCapacity - 1) {
    return std::swprintf(out, kWidePathCapacity, L"%ls", name.full) > 0;
  }
  drop_long_prefix(name.path);
  const std::size_t shown = std::wcslen(name.path);
  const wchar_t* separator = shown > 0 && name.path[shown - 1] == L'\\' ? L"" : L"\\";
  return std::swprintf(out, kWidePathCapacity, L"%ls%ls%ls", name.path, separator, slash + 1) > 0;
}

}  // namespace

bool same_file(const char* a, const char* b) {
  static WideName first;
  static WideName second;
  if (!wide_path(a, first) || !wide_path(b, second)) return false;
  // A device is never opened to be compared: opening a port wakes its lines.
  bool device = is_device_name(a) || is_device_name(b);
  HANDLE handles[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
  const wchar_t* paths[2] = {first.path, second.path};
  BY_HANDLE_FILE_INFORMATION info[2] = {};
  bool there[2] = {false, false};
  for (int i = 0; i < 2 && !device; ++i) {
    handles[i] = CreateFileW(paths[i], 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    there[i] = handles[i] != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handles[i], &info[i]) != 0;
    if (handles[i] != INVALID_HANDLE_VALUE) CloseHandle(handles[i]);
  }
  if (there[0] && there[1]) {
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
  }
  // A name not there yet, or one the system will not open: the same folder, by its long name, and
  // the same last piece, in any case and under any spelling of the path.
  static WidePath firstName;
  static WidePath secondName;
  if (!comparable_name(first, firstName) || !comparable_name(second, secondName)) return false;
  return CompareStringOrdinal(firstName, -1, secondName, -1, TRUE) == CSTR_EQUAL;
}

}  // namespace platform
