// Files on Windows.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>

#include "files.h"

namespace platform {
namespace {

constexpr unsigned kTemporaryNameTries = 100;

// The replacement under way; the interrupt handler, on a thread of its own, may abandon it.
char replacementName[MAX_PATH];
char replacementFinal[MAX_PATH];
HANDLE replacementHandle = INVALID_HANDLE_VALUE;
volatile LONG replacementActive = 0;

// Creates a file of its own beside final_name, under a name no other file has, exclusively
// (CREATE_NEW), and shared for deletion so that an interrupt can remove it while it is open.
HANDLE create_exclusive_beside(const char* final_name, char (&name)[MAX_PATH]) {
  for (unsigned attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    int needed = std::snprintf(name, sizeof name, "%s.part-%lu-%u", final_name,
                               static_cast<unsigned long>(GetCurrentProcessId()), attempt);
    if (needed < 0 || static_cast<std::size_t>(needed) >= sizeof name) return INVALID_HANDLE_VALUE;
    HANDLE handle = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return INVALID_HANDLE_VALUE;
  }
  return INVALID_HANDLE_VALUE;
}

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
  HANDLE handle = create_exclusive_beside(name, temporary);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // Text mode, as the settings file has always been written: CR LF line ends.
  int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_WRONLY | _O_TEXT);
  std::FILE* out = fd >= 0 ? _fdopen(fd, "wt") : nullptr;
  if (out == nullptr) {
    if (fd >= 0) {
      _close(fd);
    } else {
      CloseHandle(handle);
    }
    DeleteFileA(temporary);
    return false;
  }
  bool written = std::fwrite(text, 1, length, out) == length && std::fflush(out) == 0;
  written = std::fclose(out) == 0 && written;
  if (!written || MoveFileExA(temporary, name, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    DeleteFileA(temporary);
    return false;
  }
  return true;
}

bool begin_replacement(const char* final_name) {
  abandon_replacement();
  int length = std::snprintf(replacementFinal, sizeof replacementFinal, "%s", final_name);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof replacementFinal) return false;
  HANDLE handle = create_exclusive_beside(final_name, replacementName);
  if (handle == INVALID_HANDLE_VALUE) return false;
  replacementHandle = handle;
  InterlockedExchange(&replacementActive, 1);
  return true;
}

bool append_to_replacement(const std::uint8_t* data, std::size_t length) {
  if (replacementActive == 0) return false;
  std::size_t done = 0;
  while (done < length) {
    DWORD written = 0;
    if (WriteFile(replacementHandle, data + done, static_cast<DWORD>(length - done), &written, nullptr) == 0 ||
        written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

bool commit_replacement() {
  if (InterlockedExchange(&replacementActive, 0) == 0) return false;
  bool written = FlushFileBuffers(replacementHandle) != 0;
  written = CloseHandle(replacementHandle) != 0 && written;
  replacementHandle = INVALID_HANDLE_VALUE;
  if (!written ||
      MoveFileExA(replacementName, replacementFinal, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    DeleteFileA(replacementName);
    return false;
  }
  return true;
}

// The handle stays open: the main flow may be writing through it. The file goes when the last
// handle closes, at the latest when the process ends.
void abandon_replacement() {
  if (InterlockedExchange(&replacementActive, 0) == 0) return;
  DeleteFileA(replacementName);
}

}  // namespace platform
