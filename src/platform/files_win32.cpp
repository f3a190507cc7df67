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

namespace platform {
namespace {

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

// The UTF-8 path as Windows opens it, in name.path: UTF-16, in the \\?\ form when it is too long
// for the plain one. False for a path that is no UTF-8 or too long even so.
bool wide_path(const char* path, WideName& name) {
  wchar_t* out = name.path;
  int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, out, kWidePathCapacity);
  if (length <= 0) return false;
  if (length < kPlainPathLimit || std::wcsncmp(out, L"\\\\?\\", 4) == 0) return true;
  wchar_t* full = name.full;
  DWORD fullLength = GetFullPathNameW(out, kWidePathCapacity, full, nullptr);
  if (fullLength == 0 || fullLength >= kWidePathCapacity - 8) return false;
  bool unc = full[0] == L'\\' && full[1] == L'\\';
  int written = unc ? std::swprintf(out, kWidePathCapacity, L"\\\\?\\UNC\\%ls", full + 2)
                    : std::swprintf(out, kWidePathCapacity, L"\\\\?\\%ls", full);
  return written > 0;
}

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

// Where the last piece of a path starts: after its last separator of either kind.
const char* last_component(const char* path) {
  const char* start = path;
  for (const char* c = path; *c != '\0'; ++c) {
    if (*c == '\\' || *c == '/' || *c == ':') start = c + 1;
  }
  return start;
}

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

// The names Windows keeps for its devices, in any folder and with any extension: CON, AUX.txt.
bool is_device_name(const char* path) {
  if (std::strncmp(path, "\\\\.\\", 4) == 0) return true;
  const char* base = last_component(path);
  std::size_t length = 0;
  while (base[length] != '\0' && base[length] != '.') ++length;
  while (length > 0 && base[length - 1] == ' ') --length;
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
  bool numbered = length == 4 && (std::strncmp(upper, "COM", 3) == 0 || std::strncmp(upper, "LPT", 3) == 0);
  return numbered && upper[3] >= '0' && upper[3] <= '9';
}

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
