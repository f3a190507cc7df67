// Files on Windows.
#include <windows.h>

#include <sys/stat.h>

#include <cstdio>

#include "files.h"

namespace platform {
namespace {

constexpr const char* kTemporarySuffix = ".tmp";

}  // namespace

std::FILE* open_regular_file(const char* path, const char* mode) {
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return nullptr;
  std::FILE* file = std::fopen(path, mode);
  if (file == nullptr) return nullptr;
  struct _stat64 status {};
  if (_fstat64(_fileno(file), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

bool file_size(std::FILE* file, std::uint64_t* size) {
  if (_fseeki64(file, 0, SEEK_END) != 0) return false;
  __int64 end = _ftelli64(file);
  if (end < 0 || _fseeki64(file, 0, SEEK_SET) != 0) return false;
  *size = static_cast<std::uint64_t>(end);
  return true;
}

bool replace_file(const char* name, const char* text, std::size_t length) {
  DWORD attributes = GetFileAttributesA(name);
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    return false;  // a read-only file keeps its content
  }
  char temporary[MAX_PATH];
  int needed = std::snprintf(temporary, sizeof temporary, "%s%s", name, kTemporarySuffix);
  if (needed < 0 || static_cast<std::size_t>(needed) >= sizeof temporary) return false;
  std::FILE* out = std::fopen(temporary, "wt");
  if (out == nullptr) return false;
  bool written = std::fwrite(text, 1, length, out) == length && std::fflush(out) == 0;
  written = std::fclose(out) == 0 && written;
  if (!written || MoveFileExA(temporary, name, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    DeleteFileA(temporary);
    return false;
  }
  return true;
}

}  // namespace platform
