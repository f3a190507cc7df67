// The operating system's ways of ending a program from outside (Ctrl-C, a request to end, a
// closed terminal or console), where their handler runs, and what separates the pieces of a path.
#pragma once

namespace platform {

// Whether the interrupt handler runs on a thread of its own (Windows) or inside the interrupted
// thread (POSIX signals).
#ifdef _WIN32
constexpr bool kInterruptHasItsOwnThread = true;
#else
constexpr bool kInterruptHasItsOwnThread = false;
#endif

// Installs handler for Ctrl-C, which it gets as SIGINT, and for the requests to end the program:
// SIGTERM and SIGHUP on POSIX; on Windows Ctrl-Break and the console's close, logoff and
// shutdown events, which it gets as SIGTERM. While the handler runs, another of these waits.
void install_end_handlers(void (*handler)(int signal_number));

// Makes sure the standard input, output and error are open, onto the null device where one is
// not, so that no file the tool opens (a serial port) can take their place and receive the
// console's text. Called first of all.
void ensure_standard_streams();

// While the program runs, a console shows the tool's UTF-8 text (file names in any script) as
// the user sees them elsewhere; restore_console puts the console back as it was, at every end.
// Text to a file or a pipe is UTF-8 bytes either way. Nothing to do on POSIX.
void use_utf8_console();
void restore_console();

// Whether the console window was opened for this program alone (it was started from Explorer or
// a shortcut, and its window closes when it ends); never on POSIX, where a terminal outlives it.
bool console_opened_for_this_program();

// Whether the standard output is a terminal (a console on Windows), where text may be redrawn.
bool standard_output_is_terminal();
// Whether the standard input is a terminal (a console on Windows): a person types there.
bool standard_input_is_terminal();
// Whether a person is at the console: standard input and standard output both terminals.
bool person_at_terminal();
// Drops what was typed ahead at a terminal, so that a key pressed during the work is not taken
// as the answer to the next question. Input from a pipe or a file is left as it is.
void discard_typed_input();

// Writes text to the standard output at once, bypassing stdio: safe in an interrupt handler.
void write_standard_output(const char* text);

// Ends the program the conventional way for a request to end, once its handler has done its work:
// on POSIX killed by the signal (the parent sees status 128 + n); on Windows as the console's own
// handler would end it.
[[noreturn]] void end_by_signal(int signal_number);

#ifdef _WIN32
// The command line as UTF-16, after the start-up code's wildcard expansion, turned into the
// tool's one form for text: UTF-8. Kept for the whole run.
char** arguments_as_utf8(int argc, wchar_t** argv);
#endif

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

}  // namespace platform
