// Folders on Windows, through the wide functions: names in any script, long paths included.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "folder_names.h"
#include "folders.h"
#include "wide_path_win32.h"

namespace platform {
namespace {

// Both buffers are overwritten by each call of list_folder_files, so two calls must not overlap.
WideName folderName;
WidePath pattern;

}  // namespace

bool is_folder(const char* path) {
  static WideName name;
  if (!wide_path(path, name)) return false;
  const DWORD attributes = GetFileAttributesW(name.path);
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so a failed lookup must be
  // ruled out first.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int list_folder_files(const char* folder, const char* const* suffixes, int suffix_count, FolderEntry* names,
                      int capacity) {
  if (!wide_path(folder, folderName)) return -1;
  if (std::swprintf(pattern, kWidePathCapacity, L"%ls\\*", folderName.path) <= 0) return -1;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return -1;
  int count = 0;
  do {
    // In a do-while, continue goes to the FindNextFileW test, so a skipped entry still advances
    // the search; "." and ".." drop out here.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    char name[kFolderEntryCapacity];
    if (WideCharToMultiByte(CP_UTF8, 0, found.cFileName, -1, name, sizeof name, nullptr, nullptr) <= 0) continue;
    if (!ends_with_one_of(name, suffixes, suffix_count)) continue;
    if (count < capacity) std::snprintf(names[count], kFolderEntryCapacity, "%s", name);
    ++count;
  } while (FindNextFileW(search, &found) != 0);
  FindClose(search);
  // With 12 matches and a capacity of 10, the first 10 found are sorted and 12 is returned.
  std::qsort(names, static_cast<std::size_t>(count < capacity ? count : capacity), sizeof(FolderEntry), by_name);
  return count;
}

bool user_data_folder(char* out, std::size_t capacity) {
  const wchar_t* data = _wgetenv(L"APPDATA");
  if (data == nullptr || data[0] == L'\0') return false;
  // The -1 converts the terminating null as well, so capacity must have room for it; a path too
  // long gives 0, hence false.
  return WideCharToMultiByte(CP_UTF8, 0, data, -1, out, static_cast<int>(capacity), nullptr, nullptr) > 0;
}

}  // namespace platform
