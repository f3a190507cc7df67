// Folders on POSIX systems.
#include "folders.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>

#include "folder_names.h"

namespace platform {
namespace {

bool is_regular_in(const char* folder, const char* name) {
  // A joined path of 1024 bytes or more does not fit; snprintf returns the length it needed, so
  // the cut path is never looked up and the file is left out of the listing.
  char path[2 * kFolderEntryCapacity];
  if (std::snprintf(path, sizeof path, "%s/%s", folder, name) >= static_cast<int>(sizeof path)) return false;
  struct stat about {};
  // stat follows symbolic links, so a link to a regular file is listed and a dangling one is not.
  return stat(path, &about) == 0 && S_ISREG(about.st_mode);
}

}  // namespace

bool is_folder(const char* path) {
  struct stat about {};
  return stat(path, &about) == 0 && S_ISDIR(about.st_mode);
}

int list_folder_files(const char* folder, const char* const* suffixes, int suffix_count, FolderEntry* names,
                      int capacity) {
  DIR* dir = opendir(folder);
  if (dir == nullptr) return -1;
  int count = 0;
  for (dirent* entry = readdir(dir); entry != nullptr; entry = readdir(dir)) {
    // The suffix test comes first, which spares a stat for names that do not match.
    if (!ends_with_one_of(entry->d_name, suffixes, suffix_count) || !is_regular_in(folder, entry->d_name)) continue;
    if (count < capacity && std::strlen(entry->d_name) < kFolderEntryCapacity) {
      std::snprintf(names[count], kFolderEntryCapacity, "%s", entry->d_name);
    }
    ++count;
  }
  closedir(dir);
  std::qsort(names, static_cast<std::size_t>(count < capacity ? count : capacity), sizeof(FolderEntry), by_name);
  return count;
}

bool user_data_folder(char* out, std::size_t capacity) {
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is passed over for HOME; an absolute one too long for out gives
  // false, without trying HOME.
  if (data != nullptr && data[0] == '/') {
    return std::snprintf(out, capacity, "%s", data) < static_cast<int>(capacity);
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return false;
  return std::snprintf(out, capacity, "%s/.local/share", home) < static_cast<int>(capacity);
}

}  // namespace platform
