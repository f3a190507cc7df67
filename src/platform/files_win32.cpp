// Files on Windows. Paths come in as UTF-8, the tool's one form for them, and reach Windows
// through its wide functions, so that any name Windows can hold opens, long ones included.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "files.h"
#include "text.h"
#include "wide_path_win32.h"

namespace platform {
namespace {

// A file written beside its final name and renamed into place when whole: the dump's, and the
// trace's. The interrupt handler, on a thread of its own, may abandon the one or commit the other.
struct Beside {
  char name[kPathCapacity];
  char final[kPathCapacity];
  HANDLE handle = INVALID_HANDLE_VALUE;
  volatile LONG active = 0;
};

Beside replacement;
Beside logBeside;

FileOpenFailure lastOpenFailure = FileOpenFailure::None;

FileOpenFailure failure_from(DWORD error) {
  switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return FileOpenFailure::InUse;
    case ERROR_ACCESS_DENIED:
      return FileOpenFailure::AccessDenied;
    case ERROR_FILENAME_EXCED_RANGE:
      return FileOpenFailure::TooLong;
    default:
      return FileOpenFailure::None;
  }
}

// The longest name one directory entry may have, in UTF-16 units.
constexpr std::size_t kNameMaxUnits = 255;

// Creates a file of its own beside final_name, under a name no other file has, exclusively
// (CREATE_NEW), and shared for deletion so that an interrupt can remove it while it is open. A long
// last piece is shortened, so that the temporary name fits a directory entry.
HANDLE create_exclusive_beside(const char* final_name, char (&name)[kPathCapacity]) {
  static WideName wide;
  const char* base = last_component(final_name);
  const std::size_t folderLength = static_cast<std::size_t>(base - final_name);
  for (unsigned attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    char suffix[48];
    int suffixLength = std::snprintf(suffix, sizeof suffix, ".part-%lu-%u",
                                     static_cast<unsigned long>(GetCurrentProcessId()), attempt);
    std::size_t kept = bytes_of_utf16_units(base, kNameMaxUnits - static_cast<std::size_t>(suffixLength));
    int needed = std::snprintf(name, sizeof name, "%.*s%s", static_cast<int>(folderLength + kept), final_name, suffix);
    if (needed < 0 || static_cast<std::size_t>(needed) >= sizeof name || !wide_path(name, wide)) {
      return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = CreateFileW(wide.path, GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return INVALID_HANDLE_VALUE;
  }
  return INVALID_HANDLE_VALUE;
}

bool delete_file(const char* name, WideName& wide) { return wide_path(name, wide) && DeleteFileW(wide.path) != 0; }

bool move_into_place(const char* from, const char* to, WideName& wideFrom, WideName& wideTo) {
  return wide_path(from, wideFrom) && wide_path(to, wideTo) &&
         MoveFileExW(wideFrom.path, wideTo.path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// The main thread's storage for its deletes and renames.
WideName mainFrom;
WideName mainTo;

}  // namespace

std::FILE* open_regular_file(const char* path, const char* mode) {
  static WideName name;
  wchar_t* wide = name.path;
  lastOpenFailure = FileOpenFailure::None;
  wchar_t wideMode[8] = {};
  for (int i = 0; i < 7 && mode[i] != '\0'; ++i) wideMode[i] = static_cast<wchar_t>(mode[i]);
  if (!wide_path(path, name)) {
    lastOpenFailure = FileOpenFailure::TooLong;
    return nullptr;
  }
  DWORD attributes = GetFileAttributesW(wide);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    lastOpenFailure = failure_from(GetLastError());
    return nullptr;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return nullptr;
  std::FILE* file = _wfopen(wide, wideMode);
  if (file == nullptr) {
    lastOpenFailure = failure_from(GetLastError());
    return nullptr;
  }
  struct _stat64 status {};
  if (_fstat64(_fileno(file), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

FileOpenFailure last_file_open_failure() { return lastOpenFailure; }

bool file_size(std::FILE* file, std::uint64_t* size) {
  if (_fseeki64(file, 0, SEEK_END) != 0) return false;
  __int64 end = _ftelli64(file);
  if (end < 0 || _fseeki64(file, 0, SEEK_SET) != 0) return false;
  *size = static_cast<std::uint64_t>(end);
  return true;
}

bool replace_file(const char* name, const char* text, std::size_t length) {
  static WideName wide;
  if (!wide_path(name, wide)) return false;
  DWORD attributes = GetFileAttributesW(wide.path);
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    return false;  // a read-only file keeps its content
  }
  static char temporary[kPathCapacity];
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
    delete_file(temporary, mainFrom);
    return false;
  }
  bool written = std::fwrite(text, 1, length, out) == length && std::fflush(out) == 0;
  written = std::fclose(out) == 0 && written;
  if (!written || !move_into_place(temporary, name, mainFrom, mainTo)) {
    delete_file(temporary, mainFrom);
    return false;
  }
  return true;
}

namespace {

// The handle of a new file beside final_name, or INVALID_HANDLE_VALUE.
HANDLE begin_beside(Beside* file, const char* final_name) {
  int length = std::snprintf(file->final, sizeof file->final, "%s", final_name);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof file->final) return INVALID_HANDLE_VALUE;
  HANDLE handle = create_exclusive_beside(final_name, file->name);
  if (handle == INVALID_HANDLE_VALUE) return handle;
  file->handle = handle;
  InterlockedExchange(&file->active, 1);
  return handle;
}

// Once: a second call finds it no longer active. The caller's thread gives its own storage.
bool commit_beside(Beside* file, WideName& from, WideName& to) {
  if (InterlockedExchange(&file->active, 0) == 0) return false;
  bool written = FlushFileBuffers(file->handle) != 0;
  written = CloseHandle(file->handle) != 0 && written;
  file->handle = INVALID_HANDLE_VALUE;
  if (!written || !move_into_place(file->name, file->final, from, to)) {
    delete_file(file->name, from);
    return false;
  }
  return true;
}

bool write_all(HANDLE handle, const void* data, std::size_t length) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t done = 0;
  while (done < length) {
    DWORD written = 0;
    if (WriteFile(handle, bytes + done, static_cast<DWORD>(length - done), &written, nullptr) == 0 || written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

}  // namespace

bool begin_replacement(const char* final_name) {
  abandon_replacement();
  return begin_beside(&replacement, final_name) != INVALID_HANDLE_VALUE;
}

bool append_to_replacement(const std::uint8_t* data, std::size_t length) {
  return replacement.active != 0 && write_all(replacement.handle, data, length);
}

bool commit_replacement() { return commit_beside(&replacement, mainFrom, mainTo); }

LogFile open_log_file(const char* path) {
  HANDLE handle = begin_beside(&logBeside, path);
  return handle == INVALID_HANDLE_VALUE ? kNoLogFile : reinterpret_cast<LogFile>(handle);
}

// The interrupt handler's thread may close the log while the main thread works: its own storage.
bool close_log_file(LogFile file) {
  static WideName from;
  static WideName to;
  return file != kNoLogFile && commit_beside(&logBeside, from, to);
}

bool file_stamp(const char* path, FileStamp* stamp) {
  static WideName name;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!wide_path(path, name) || GetFileAttributesExW(name.path, GetFileExInfoStandard, &data) == 0) return false;
  stamp->size = static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  stamp->modified = static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
  stamp->identity = static_cast<std::uint64_t>(data.ftCreationTime.dwHighDateTime) << 32 | data.ftCreationTime.dwLowDateTime;
  return true;
}

bool file_exists(const char* path) {
  static WideName name;
  return wide_path(path, name) && GetFileAttributesW(name.path) != INVALID_FILE_ATTRIBUTES;
}

bool write_log_file(LogFile file, const char* data, std::size_t length) {
  return file != kNoLogFile && write_all(reinterpret_cast<HANDLE>(file), data, length);
}

// The interrupt handler's thread may drop the log while the main thread works: its own storage.
void drop_log_file(LogFile file) {
  static WideName wide;
  if (file == kNoLogFile || InterlockedExchange(&logBeside.active, 0) == 0) return;
  CloseHandle(logBeside.handle);
  logBeside.handle = INVALID_HANDLE_VALUE;
  delete_file(logBeside.name, wide);
}

ReplaceCheck check_replaceable(const char* path) {
  if (path[0] == '\0') return ReplaceCheck::EmptyName;
  if (is_device_name(path)) return ReplaceCheck::NotAFile;
  static WideName name;
  if (!wide_path(path, name)) return ReplaceCheck::NameTooLong;
  const wchar_t* wide = name.path;
  DWORD attributes = GetFileAttributesW(wide);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    if (error == ERROR_PATH_NOT_FOUND) return ReplaceCheck::NoFolder;
    if (error == ERROR_FILENAME_EXCED_RANGE) return ReplaceCheck::NameTooLong;
    return error == ERROR_FILE_NOT_FOUND ? ReplaceCheck::Fine : ReplaceCheck::FolderUnwritable;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return ReplaceCheck::Directory;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return ReplaceCheck::Link;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return ReplaceCheck::ReadOnly;
  // Opened as the final rename will need it: a program that holds it without sharing refuses.
  HANDLE handle = CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? ReplaceCheck::InUse
                                                                            : ReplaceCheck::ReadOnly;
  }
  bool disk = GetFileType(handle) == FILE_TYPE_DISK;
  CloseHandle(handle);
  return disk ? ReplaceCheck::Fine : ReplaceCheck::NotAFile;
}

// The handle stays open: the main flow may be writing through it. The file goes when the last
// handle closes, at the latest when the process ends.
void abandon_replacement() {
  static WideName wide;
  if (InterlockedExchange(&replacement.active, 0) == 0) return;
  delete_file(replacement.name, wide);
}

}  // namespace platform
