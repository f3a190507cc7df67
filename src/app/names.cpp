// The names the run shows for a ROM path and a PCB version code.
#include "app/names.h"

#include <cstring>

#include "app/messages.h"
#include "board/models.h"
#include "platform/os.h"
#include "platform/text.h"

namespace {

// The shown name comes from the path's first 253 characters: bytes on POSIX, UTF-16 units (as the
// Windows API counts a path) on Windows, where they take up to 3 bytes each in UTF-8.
constexpr std::size_t kWorkCopyCharacters = 253;
constexpr std::size_t kWorkCopyCapacity = 3 * kWorkCopyCharacters;
constexpr std::size_t kDisplayNameLength = kDisplayNameCapacity - 1;

std::size_t work_copy_length(const char* path) {
  std::size_t length = std::strlen(path);
  if (platform::kWindows) return platform::bytes_of_utf16_units(path, kWorkCopyCharacters);
  return length > kWorkCopyCharacters ? platform::whole_utf8_characters(path, kWorkCopyCharacters) : length;
}

}  // namespace

const char* pcb_version_name(std::uint8_t code) {
  const char* name = board_model_name(code);
  return name != nullptr ? name : messages::kUnknownPcb;
}

void rom_display_name(const char* path, char (&name)[kDisplayNameCapacity]) {
  char work[kWorkCopyCapacity + 1];
  std::size_t length = work_copy_length(path);
  std::memcpy(work, path, length);
  work[length] = '\0';

  // Empty pieces (between two separators, before a leading one, after a trailing one) are skipped.
  const char* last = nullptr;
  std::size_t pieceLength = 0;
  for (const char* piece = work;;) {
    const char* end = std::strchr(piece, platform::kPathSeparator);
    std::size_t span = end != nullptr ? static_cast<std::size_t>(end - piece) : std::strlen(piece);
    if (span > 0) {
      last = piece;
      pieceLength = span;
    }
    if (end == nullptr) break;
    piece = end + 1;
  }
  if (last == nullptr) {  // no piece at all: the work copy is shown as it is
    last = work;
    pieceLength = length;
  }
  if (pieceLength > kDisplayNameLength) pieceLength = platform::whole_utf8_characters(last, kDisplayNameLength);
  std::memcpy(name, last, pieceLength);
  name[pieceLength] = '\0';
}
