// The handlers for Ctrl-C, SIGTERM and SIGHUP on POSIX systems, and the ending by a signal.
#include <csignal>
#include <cstdlib>

#include "os.h"

namespace platform {
namespace {

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

void install_end_handlers(void (*handler)(int signal_number)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal_number : kEndSignals) sigaddset(&action.sa_mask, signal_number);
  for (int signal_number : kEndSignals) sigaction(signal_number, &action, nullptr);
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
