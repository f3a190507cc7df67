// Files as the tool sees them: the ROM image it reads and the settings file it replaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace platform {

// Opens a regular file for buffered reading; nullptr for a missing file, a directory, a FIFO or
// a device, so that no such path can block or be read as a file. Paths are UTF-8 on every OS.
std::FILE* open_regular_file(const char* path, const char* mode);

// Why the last open_regular_file failed, where the OS says so in a way a user can act on; None
// otherwise (and always on POSIX, where "File not found" has always stood alone).
enum class FileOpenFailure { None, InUse, AccessDenied, TooLong };
FileOpenFailure last_file_open_failure();

// The length of an open file in bytes; false when it cannot be told.
bool file_size(std::FILE* file, std::uint64_t* size);

// Replaces the file name with text, so that the name holds either its old content or the whole
// new one, never a part. False when the file could not be written.
bool replace_file(const char* name, const char* text, std::size_t length);

// The names a temporary file tries (NAME.part-PID-N, N counting up) before it gives up.
constexpr unsigned kTemporaryNameTries = 100;

// An output file written under a temporary name beside its final one and put in place only when
// whole, so that the final name never holds a part. One at a time.
//
// Creates the temporary file, exclusively, under a name no other file has; false when it cannot.
bool begin_replacement(const char* final_name);
// Appends to it; false on a write error.
bool append_to_replacement(const std::uint8_t* data, std::size_t length);
// Makes the data durable and renames the temporary file into place; false, with the temporary
// file removed, when that fails.
bool commit_replacement();
// Whether path can take a replacement, told before any work is done for it: a regular file that
// may be written, or no file yet, in a folder that may be written.
enum class ReplaceCheck { Fine, EmptyName, Directory, Link, NotAFile, ReadOnly, InUse, NoFolder, FolderUnwritable, NameTooLong };
ReplaceCheck check_replaceable(const char* path);
// A log written a piece at a time, under a temporary name beside its final one, and put in place
// by close_log_file: an earlier file of that name is replaced only by a whole new log. One at a
// time. kNoLogFile when it cannot be created.
using LogFile = std::intptr_t;
constexpr LogFile kNoLogFile = -1;
LogFile open_log_file(const char* path);
// Writes all of it; false when the file took less (a full disk, a file size limit). Safe in an
// interrupt handler.
bool write_log_file(LogFile file, const char* data, std::size_t length);
// Closes the log and removes it, leaving the file of its final name as it was; safe in an
// interrupt handler.
void drop_log_file(LogFile file);
// Makes the log durable and renames it into place, once; safe in an interrupt handler. False when
// it could not be put in place (the temporary file is then removed).
bool close_log_file(LogFile file);

// What tells one state of a file from another: its size, its last change and which file the name
// holds. Two stamps that differ mean the file was written or replaced in between.
struct FileStamp {
  std::uint64_t size = 0;
  std::uint64_t modified = 0;
  std::uint64_t identity = 0;
  bool operator==(const FileStamp& other) const {
    return size == other.size && modified == other.modified && identity == other.identity;
  }
  bool operator!=(const FileStamp& other) const { return !(*this == other); }
};
// False when the file cannot be looked at.
bool file_stamp(const char* path, FileStamp* stamp);

// Whether anything has this name (a file, a folder, a link).
bool file_exists(const char* path);

// Whether two paths name the same file: the same file where both exist, the same name in the
// same folder where neither does yet.
bool same_file(const char* a, const char* b);

// Removes the temporary file. Safe in an interrupt handler: it takes no lock and allocates
// nothing, and does nothing when no replacement is under way.
void abandon_replacement();

}  // namespace platform
