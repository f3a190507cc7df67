// The handlers for Ctrl-C, SIGTERM and SIGHUP on POSIX systems, and the ending by a signal.
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "os.h"

namespace platform {
namespace {

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

void ensure_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free descriptor: this one.
    int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

void use_utf8_console() {}
void restore_console() {}

void install_end_handlers(void (*handler)(int signal_number)) {
  // A console reader that goes away (a pipe into head) must not end the run: a failed console
  // write changes nothing.
  std::signal(SIGPIPE, SIG_IGN);
  // A file size limit makes the write that reaches it fail, which the run reports, rather than
  // end the program with its file half written and the cartridge powered.
  std::signal(SIGXFSZ, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal_number : kEndSignals) sigaddset(&action.sa_mask, signal_number);
  for (int signal_number : kEndSignals) sigaction(signal_number, &action, nullptr);
}

bool console_opened_for_this_program() { return false; }

bool standard_output_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

bool standard_input_is_terminal() { return isatty(STDIN_FILENO) == 1; }

bool person_at_terminal() { return standard_input_is_terminal() && standard_output_is_terminal(); }

void discard_typed_input() {
  if (standard_input_is_terminal()) tcflush(STDIN_FILENO, TCIFLUSH);
}

void write_standard_output(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  std::size_t done = 0;
  while (done < length) {
    ssize_t n = ::write(STDOUT_FILENO, text + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Only async-signal-safe calls: this runs at the end of a signal handler.
void end_by_signal(int signal_number) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal_number, &fallback, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
  std::_Exit(128 + signal_number);
}

}  // namespace platform
