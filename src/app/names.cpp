// The names the run shows for a ROM path and a PCB version code.
#include "app/names.h"

#include <cstdio>
#include <cstring>

#include "app/messages.h"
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

// The length of the whole UTF-8 character at text, or 0 where none starts there (a stray byte, a
// cut sequence, a C1 control that a terminal would obey).
std::size_t whole_character(const unsigned char* text) {
  const unsigned char lead = text[0];
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                   : lead >= 0xF0 && lead <= 0xF4                                     ? 4
                                                                                                      : 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((text[i] & 0xC0) != 0x80) return 0;
  }
  if (lead < 0x20 || lead == 0x7F || (lead == 0xC2 && text[1] < 0xA0)) return 0;
  return length;
}

constexpr const char* kCut = "...";

// One character of outside text as it is shown: the bytes, their columns and the input they took.
struct ShownPiece {
  char bytes[8];
  std::size_t length;
  std::size_t columns;
  std::size_t taken;
};

ShownPiece shown_piece(const unsigned char* text) {
  ShownPiece piece{};
  const std::size_t length = whole_character(text);
  if (length == 0) {
    piece.length = static_cast<std::size_t>(std::snprintf(piece.bytes, sizeof piece.bytes, "\\x%02X", text[0]));
    piece.columns = piece.length;
    piece.taken = 1;
  } else if (text[0] == '\\') {
    piece.length = static_cast<std::size_t>(std::snprintf(piece.bytes, sizeof piece.bytes, "\\\\"));
    piece.columns = 2;
    piece.taken = 1;
  } else {
    std::memcpy(piece.bytes, text, length);
    piece.length = length;
    piece.columns = 1;
    piece.taken = length;
  }
  return piece;
}

}  // namespace

void shown_text(const char* raw, std::size_t columns, char* out, std::size_t capacity) {
  const auto* text = reinterpret_cast<const unsigned char*>(raw);
  std::size_t allColumns = 0;
  std::size_t allBytes = 0;
  for (std::size_t at = 0; text[at] != '\0';) {
    const ShownPiece piece = shown_piece(text + at);
    allColumns += piece.columns;
    allBytes += piece.length;
    at += piece.taken;
  }
  const bool whole = allColumns <= columns && allBytes < capacity;
  const std::size_t cut = std::strlen(kCut);
  const std::size_t room = whole ? columns : columns > cut ? columns - cut : 0;
  std::size_t used = 0;
  std::size_t shown = 0;
  for (std::size_t at = 0; text[at] != '\0';) {
    const ShownPiece piece = shown_piece(text + at);
    if (shown + piece.columns > room || used + piece.length + cut + 1 > capacity) break;
    std::memcpy(out + used, piece.bytes, piece.length);
    used += piece.length;
    shown += piece.columns;
    at += piece.taken;
  }
  out[used] = '\0';
  if (!whole && used + cut < capacity) std::memcpy(out + used, kCut, cut + 1);
}

const char* shown_model_name(const char* model_name) {
  return model_name != nullptr ? model_name : messages::kUnknownPcb;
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
