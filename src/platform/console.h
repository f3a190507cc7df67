// The tool's text on standard output and standard error. On a Windows console it goes out as
// UTF-16 through the console's own call, so that every script shows as it does elsewhere; into a
// file or a pipe, and on POSIX, the UTF-8 bytes go out as the C runtime writes them.
#pragma once

namespace platform {

#if defined(__GNUC__)
#define WS_PRINTF_LIKE(format_index) __attribute__((format(printf, format_index, format_index + 1)))
#else
#define WS_PRINTF_LIKE(format_index)
#endif

// Standard output's text. A quiet run (set_quiet) keeps only what print_always writes: its
// warnings, its errors and its ending's words.
void print(const char* format, ...) WS_PRINTF_LIKE(1);
void print_always(const char* format, ...) WS_PRINTF_LIKE(1);
void print_error(const char* format, ...) WS_PRINTF_LIKE(1);
void set_quiet(bool quiet);

// How many columns the console or terminal on standard output has; 0 when standard output is
// none (a file, a pipe) or its width cannot be told.
int console_columns();

}  // namespace platform
