// The tool's text on Windows. A console gets it through WriteConsoleW: the C runtime's own console
// writes take UTF-8 a byte at a time and show other scripts as mojibake. A character whose bytes
// are split across two prints is held until its last byte comes.
#include <windows.h>

#include <cstdarg>
#include <cstdio>

#include "console.h"

namespace platform {
namespace {

// Room for the longest text the tool prints: a path of 32767 UTF-16 units is up to 3 bytes each.
constexpr int kTextCapacity = 3 * 32768 + 1024;
constexpr int kMostHeld = 3;  // the bytes of a UTF-8 character before its last one

struct ConsoleStream {
  DWORD standardHandle;
  char held[kMostHeld];
  int heldCount;
};

ConsoleStream outputStream{STD_OUTPUT_HANDLE, {}, 0};
ConsoleStream errorStream{STD_ERROR_HANDLE, {}, 0};

// How many of the last bytes of text begin a character that is not whole yet.
int unfinished_tail(const char* text, int length) {
  for (int back = 1; back <= kMostHeld && back <= length; ++back) {
    auto byte = static_cast<unsigned char>(text[length - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    int needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return needed > back ? back : 0;
  }
  return 0;
}

void write_console(ConsoleStream* stream, HANDLE console, const char* text, int length) {
  static char joined[kMostHeld + kTextCapacity];
  static wchar_t wide[kMostHeld + kTextCapacity];
  int count = 0;
  for (int i = 0; i < stream->heldCount; ++i) joined[count++] = stream->held[i];
  for (int i = 0; i < length; ++i) joined[count++] = text[i];
  int tail = unfinished_tail(joined, count);
  stream->heldCount = tail;
  for (int i = 0; i < tail; ++i) stream->held[i] = joined[count - tail + i];
  count -= tail;
  if (count == 0) return;
  int units = MultiByteToWideChar(CP_UTF8, 0, joined, count, wide, kMostHeld + kTextCapacity);
  DWORD written = 0;
  if (units > 0) WriteConsoleW(console, wide, static_cast<DWORD>(units), &written, nullptr);
}

void print_to(ConsoleStream* stream, std::FILE* runtime, const char* format, va_list arguments) {
  HANDLE handle = GetStdHandle(stream->standardHandle);
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr || GetConsoleMode(handle, &mode) == 0) {
    std::vfprintf(runtime, format, arguments);
    return;
  }
  static char text[kTextCapacity];
  int length = std::vsnprintf(text, sizeof text, format, arguments);
  if (length < 0) return;
  if (length >= kTextCapacity) length = kTextCapacity - 1;
  std::fflush(runtime);
  write_console(stream, handle, text, length);
}

}  // namespace

namespace {
bool quietRun = false;
}  // namespace

void set_quiet(bool quiet) { quietRun = quiet; }

void print(const char* format, ...) {
  if (quietRun) return;
  va_list arguments;
  va_start(arguments, format);
  print_to(&outputStream, stdout, format, arguments);
  va_end(arguments);
}

void print_always(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  print_to(&outputStream, stdout, format, arguments);
  va_end(arguments);
}

void print_error(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  print_to(&errorStream, stderr, format, arguments);
  va_end(arguments);
}

// A console wraps at its buffer's width, which may be wider than its window.
int console_columns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) == 0) return 0;
  return info.dwSize.X;
}

}  // namespace platform
