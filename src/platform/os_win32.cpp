// The handlers for Ctrl-C and the console's break, close, logoff and shutdown events on Windows,
// and the ending after them.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <csignal>
#include <cstdio>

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

void ensure_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (_get_osfhandle(fd) != -1) continue;
    int opened = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
    if (opened >= 0 && opened != fd) {
      _dup2(opened, fd);
      _close(opened);
    }
  }
  // The runtime's streams, set up before main, point nowhere when their descriptor was missing.
  if (_fileno(stdout) < 0) std::freopen("NUL", "w", stdout);
  if (_fileno(stderr) < 0) std::freopen("NUL", "w", stderr);
  if (_fileno(stdin) < 0) std::freopen("NUL", "r", stdin);
}

void install_end_handlers(void (*handler)(int signal_number)) {
  endHandler = handler;
  std::signal(SIGINT, handler);
  SetConsoleCtrlHandler(console_event, TRUE);
}

void end_by_signal(int) { ExitProcess(kEndedByTheConsole); }

}  // namespace platform
