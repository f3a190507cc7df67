// Files on POSIX systems.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files.h"
#include "path_posix.h"
#include "text.h"

namespace platform {
namespace {

constexpr std::size_t kNameCapacity = 4096;
// The longest name one directory entry may have, in bytes, on the file systems in use.
constexpr std::size_t kNameMax = 255;

bool write_all(int fd, const char* text, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    ssize_t n = ::write(fd, text + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Write permission for anyone at all.
constexpr mode_t kAnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;

// A file the user made read-only keeps its content: it has no write permission for anyone, or
// none for this user. Root passes every access check, so the permission bits decide too.
bool may_replace(const char* name) {
  struct stat status {};
  if (lstat(name, &status) != 0) return errno == ENOENT;
  return S_ISREG(status.st_mode) && (status.st_mode & kAnyWrite) != 0 && access(name, W_OK) == 0;
}

// A file written beside its final name and renamed into place when whole: the dump's, and the
// trace's. The name is complete before the descriptor is published, so the interrupt handler sees
// either none or a whole name. The temporary name exists until renamed; an interrupt during the
// final sync still removes it.
struct Beside {
  char name[kNameCapacity];
  char final[kNameCapacity];
  std::atomic<int> fd{-1};
  std::atomic<bool> named{false};
};

Beside replacement;
Beside logBeside;

// The folder a path names its file in: "." for a bare name.
bool folder_of(const char* path, char (&folder)[kNameCapacity]) {
  const char* base = last_component(path);
  int length = base == path ? std::snprintf(folder, sizeof folder, ".")
                            : std::snprintf(folder, sizeof folder, "%.*s", static_cast<int>(base - path), path);
  return length >= 0 && static_cast<std::size_t>(length) < sizeof folder;
}


// A file that is replaced keeps the permissions it had: a private file stays private.
void keep_mode_of(const char* final_name, int fd) {
  struct stat status {};
  if (lstat(final_name, &status) == 0 && S_ISREG(status.st_mode)) fchmod(fd, status.st_mode & 07777);
}

// Creates a file of its own beside final_name, under a name no other file has (final_name.part-
// with the process and a count), exclusively, so that no leftover file or link under that name
// is ever written through. The descriptor, or -1.
// A long last component is shortened, so that the temporary name fits a directory entry.
int create_exclusive_beside(const char* final_name, char (&name)[kNameCapacity]) {
  const std::size_t folderLength = static_cast<std::size_t>(last_component(final_name) - final_name);
  const std::size_t baseLength = std::strlen(final_name) - folderLength;
  for (unsigned attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    char suffix[48];
    int suffixLength = std::snprintf(suffix, sizeof suffix, ".part-%ld-%u", static_cast<long>(getpid()), attempt);
    std::size_t kept = baseLength + static_cast<std::size_t>(suffixLength) <= kNameMax
                           ? baseLength
                           : whole_utf8_characters(final_name + folderLength, kNameMax - static_cast<std::size_t>(suffixLength));
    int needed = std::snprintf(name, sizeof name, "%.*s%s", static_cast<int>(folderLength + kept), final_name, suffix);
    if (needed < 0 || static_cast<std::size_t>(needed) >= sizeof name) return -1;
    int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) keep_mode_of(final_name, fd);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool close_and_rename(int fd, const char* name, const char* final_name) {
  bool written = fsync(fd) == 0;
  written = ::close(fd) == 0 && written;
  if (!written || std::rename(name, final_name) != 0) {
    ::unlink(name);
    return false;
  }
  return true;
}

}  // namespace

std::FILE* open_regular_file(const char* path, const char* mode) {
  // Non-blocking, so that a FIFO cannot hold the open; it is refused below like any non-file.
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat status {};
  int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || flags < 0 ||
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* file = fdopen(fd, mode);
  if (file == nullptr) ::close(fd);
  return file;
}

FileOpenFailure last_file_open_failure() { return FileOpenFailure::None; }

bool file_size(std::FILE* file, std::uint64_t* size) {
  if (fseeko(file, 0, SEEK_END) != 0) return false;
  off_t end = ftello(file);
  if (end < 0 || fseeko(file, 0, SEEK_SET) != 0) return false;
  *size = static_cast<std::uint64_t>(end);
  return true;
}

bool replace_file(const char* name, const char* text, std::size_t length) {
  if (!may_replace(name)) return false;
  char temporary[kNameCapacity];
  int fd = create_exclusive_beside(name, temporary);
  if (fd < 0) return false;
  if (!write_all(fd, text, length)) {
    ::close(fd);
    ::unlink(temporary);
    return false;
  }
  return close_and_rename(fd, temporary, name);
}

namespace {

// The descriptor of a new file beside final_name, or -1.
int begin_beside(Beside* file, const char* final_name) {
  int length = std::snprintf(file->final, sizeof file->final, "%s", final_name);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof file->final) return -1;
  int fd = create_exclusive_beside(final_name, file->name);
  if (fd < 0) return -1;
  file->named = true;
  file->fd = fd;
  return fd;
}

// Safe in an interrupt handler, and once: a second call finds no descriptor.
bool commit_beside(Beside* file) {
  int fd = file->fd.exchange(-1);
  bool committed = fd >= 0 && close_and_rename(fd, file->name, file->final);
  file->named = false;
  return committed;
}

// During the commit the descriptor is the commit's; the name is removed all the same (after the
// rename it names nothing, and the unlink fails harmlessly).
void abandon_beside(Beside* file) {
  int fd = file->fd.exchange(-1);
  if (fd >= 0) ::close(fd);
  if (file->named.exchange(false)) ::unlink(file->name);
}

}  // namespace

bool begin_replacement(const char* final_name) {
  abandon_beside(&replacement);
  return begin_beside(&replacement, final_name) >= 0;
}

bool append_to_replacement(const std::uint8_t* data, std::size_t length) {
  int fd = replacement.fd;
  return fd >= 0 && write_all(fd, reinterpret_cast<const char*>(data), length);
}

bool commit_replacement() { return commit_beside(&replacement); }

void abandon_replacement() { abandon_beside(&replacement); }

LogFile open_log_file(const char* path) {
  int fd = begin_beside(&logBeside, path);
  return fd >= 0 ? fd : kNoLogFile;
}

bool close_log_file(LogFile file) {
  if (file == kNoLogFile || logBeside.fd != static_cast<int>(file)) return false;
  return commit_beside(&logBeside);
}

bool file_stamp(const char* path, FileStamp* stamp) {
  struct stat status {};
  if (stat(path, &status) != 0) return false;
  stamp->size = static_cast<std::uint64_t>(status.st_size);
  stamp->modified = static_cast<std::uint64_t>(status.st_mtim.tv_sec) * 1000000000u +
                    static_cast<std::uint64_t>(status.st_mtim.tv_nsec);
  stamp->identity = static_cast<std::uint64_t>(status.st_ino) ^ (static_cast<std::uint64_t>(status.st_dev) << 48);
  return true;
}

bool file_exists(const char* path) {
  struct stat status {};
  return lstat(path, &status) == 0;
}

bool same_file(const char* a, const char* b) {
  struct stat first {};
  struct stat second {};
  bool firstThere = stat(a, &first) == 0;
  bool secondThere = stat(b, &second) == 0;
  if (firstThere || secondThere) {
    return firstThere && secondThere && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  }
  if (std::strcmp(last_component(a), last_component(b)) != 0) return false;
  char folderA[kNameCapacity];
  char folderB[kNameCapacity];
  return folder_of(a, folderA) && folder_of(b, folderB) && stat(folderA, &first) == 0 &&
         stat(folderB, &second) == 0 && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool write_log_file(LogFile file, const char* data, std::size_t length) {
  return file != kNoLogFile && write_all(static_cast<int>(file), data, length);
}

void drop_log_file(LogFile file) {
  if (file != kNoLogFile && logBeside.fd == static_cast<int>(file)) abandon_beside(&logBeside);
}

ReplaceCheck check_replaceable(const char* path) {
  if (path[0] == '\0') return ReplaceCheck::EmptyName;
  struct stat status {};
  if (lstat(path, &status) == 0) {
    if (S_ISDIR(status.st_mode)) return ReplaceCheck::Directory;
    if (S_ISLNK(status.st_mode)) return ReplaceCheck::Link;
    if (!S_ISREG(status.st_mode)) return ReplaceCheck::NotAFile;
    if ((status.st_mode & kAnyWrite) == 0 || access(path, W_OK) != 0) return ReplaceCheck::ReadOnly;
  } else if (errno != ENOENT) {
    return errno == ENAMETOOLONG ? ReplaceCheck::NameTooLong : ReplaceCheck::FolderUnwritable;
  }
  if (std::strlen(last_component(path)) > kNameMax) return ReplaceCheck::NameTooLong;
  char folder[kNameCapacity];
  if (!folder_of(path, folder)) return ReplaceCheck::NameTooLong;
  struct stat folderStatus {};
  if (stat(folder, &folderStatus) != 0 || !S_ISDIR(folderStatus.st_mode)) return ReplaceCheck::NoFolder;
  if (access(folder, W_OK | X_OK) != 0) return ReplaceCheck::FolderUnwritable;
  return ReplaceCheck::Fine;
}

}  // namespace platform
