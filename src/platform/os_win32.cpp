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

// Windows takes at most 32767 UTF-16 units on a command line; in UTF-8 that is at most three
// bytes each, and an argument needs at least a terminator.
constexpr std::size_t kArgumentBytes = 3 * 32768;
constexpr int kMostArguments = 16384;
char argumentText[kArgumentBytes];
char* argumentPointers[kMostArguments + 1];

UINT consoleCodePageBefore = 0;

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

char** arguments_as_utf8(int argc, wchar_t** argv) {
  std::size_t used = 0;
  int count = 0;
  for (; count < argc && count < kMostArguments; ++count) {
    int room = static_cast<int>(kArgumentBytes - used);
    int bytes = WideCharToMultiByte(CP_UTF8, 0, argv[count], -1, argumentText + used, room, nullptr, nullptr);
    if (bytes <= 0) break;
    argumentPointers[count] = argumentText + used;
    used += static_cast<std::size_t>(bytes);
  }
  argumentPointers[count] = nullptr;
  return argumentPointers;
}

void use_utf8_console() {
  DWORD mode = 0;
  if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) == 0) return;  // a file or a pipe
  UINT before = GetConsoleOutputCP();
  if (before == CP_UTF8 || SetConsoleOutputCP(CP_UTF8) == 0) return;
  consoleCodePageBefore = before;
}

void restore_console() {
  if (consoleCodePageBefore != 0) SetConsoleOutputCP(consoleCodePageBefore);
  consoleCodePageBefore = 0;
}

namespace {

bool running_under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

// The console's process list holds this program alone when the console was made for it; from a
// command prompt it holds the prompt too. Wine makes a console of the Unix terminal it runs on,
// which lists this program alone as well; its window is never shown, and nothing closes when the
// program ends. (On Windows the window's visibility decides nothing: a terminal program's
// console window is hidden even when the console was made for this program.)
bool console_opened_for_this_program() {
  DWORD processes[2];
  if (GetConsoleProcessList(processes, 2) != 1) return false;
  if (!running_under_wine()) return true;
  HWND window = GetConsoleWindow();
  return window != nullptr && IsWindowVisible(window) != 0;
}

bool standard_output_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool standard_input_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool person_at_terminal() { return standard_input_is_terminal() && standard_output_is_terminal(); }

void discard_typed_input() {
  if (standard_input_is_terminal()) FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
}

void write_standard_output(const char* text) {
  DWORD length = 0;
  while (text[length] != '\0') ++length;
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length, &written, nullptr);
}

void install_end_handlers(void (*handler)(int signal_number)) {
  endHandler = handler;
  std::signal(SIGINT, handler);
  SetConsoleCtrlHandler(console_event, TRUE);
}

void end_by_signal(int) { ExitProcess(kEndedByTheConsole); }

}  // namespace platform
