// The tool's text on POSIX systems: the C library's, unchanged.
#include <cstdarg>
#include <cstdio>

#include <sys/ioctl.h>
#include <unistd.h>

#include "console.h"

namespace platform {

namespace {
// Formats text straight to the C library's streams; the one shared flag, quietRun, silences print
// alone, while print_always and print_error ignore it.
bool quietRun = false;
}  // namespace

void set_quiet(bool quiet) { quietRun = quiet; }

void print(const char* format, ...) {
  if (quietRun) return;
  va_list arguments;
  va_start(arguments, format);
  std::vprintf(format, arguments);
  va_end(arguments);
}

void print_always(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vprintf(format, arguments);
  va_end(arguments);
}

void print_error(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
}

int console_columns() {
  winsize size{};
  // isatty is asked first, so a file or a pipe gives 0 without the ioctl; a terminal that reports
  // no width gives 0 through ws_col.
  if (isatty(STDOUT_FILENO) == 0 || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace platform
