// Folders: whether a path is one, the regular files in one, and where the user's data goes.
#pragma once

#include <cstddef>

namespace platform {

constexpr std::size_t kFolderEntryCapacity = 512;
using FolderEntry = char[kFolderEntryCapacity];

bool is_folder(const char* path);

// The names of the regular files in folder whose names end in one of the suffixes (any case),
// sorted, at most capacity of them; how many there are, those left out included. -1 when the
// folder cannot be read.
int list_folder_files(const char* folder, const char* const* suffixes, int suffix_count, FolderEntry* names,
                      int capacity);

// The folder for a program's data of the user's: $XDG_DATA_HOME or ~/.local/share on POSIX
// systems, %APPDATA% on Windows. False where the environment names none.
bool user_data_folder(char* out, std::size_t capacity);

}  // namespace platform
