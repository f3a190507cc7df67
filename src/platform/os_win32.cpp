// The handlers for Ctrl-C and the console's break, close, logoff and shutdown events on Windows,
// and the ending after them.
#include <windows.h>

#include <csignal>

#include "os.h"

namespace platform {
namespace {

void (*endHandler)(int) = nullptr;

// The console runs this on a thread of its own. Ctrl-C is left to the runtime's signal handling.
BOOL WINAPI console_event(DWORD event) {
  switch (event) {
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (endHandler != nullptr) endHandler(SIGTERM);
      return TRUE;
    default:
      return FALSE;
  }
}

// What the console's own handler ends a process with.
constexpr UINT kEndedByTheConsole = 0xC000013A;

}  // namespace

void install_end_handlers(void (*handler)(int signal_number)) {
  endHandler = handler;
  std::signal(SIGINT, handler);
  SetConsoleCtrlHandler(console_event, TRUE);
}

void end_by_signal(int) { ExitProcess(kEndedByTheConsole); }

}  // namespace platform
