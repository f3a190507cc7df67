// The top of the run: the command line and its modes, the one place where a run ends (the
// message, the board commands, the closing wait, the exit status), and the interrupt handler.
#include "app/flasher.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/cartridge_console.h"
#include "app/command_line.h"
#include "app/console.h"
#include "app/flash_run.h"
#include "app/info.h"
#include "app/messages.h"
#include "app/outcome.h"
#include "app/progress.h"
#include "app/readback.h"
#include "app/startup.h"
#include "app/trace_target.h"
#include "board/channel.h"
#include "board/commands.h"
#include "board/connection.h"
#include "board/interrupt_guard.h"
#include "board/protocol.h"
#include "platform/files.h"
#include "platform/os.h"
#include "platform/console.h"

namespace {

constexpr const char* kToolName = "ws-flasher";
constexpr const char* kToolVersion = WS_FLASHER_VERSION;
// A command line that is refused, before any port or file is touched.
constexpr int kUsageStatus = 2;

// The run's one board link, registered once: the interrupt handler and the handler at exit
// reach the board through it. Every step is handed the link itself.
std::atomic<BoardLink*> runLink{nullptr};
// What an interrupt leaves undone in the mode that runs, said before the program ends with 130;
// nullptr in the plain run, which ends quietly with 0 as it always has.
// Atomic: the handler may read it while the main thread clears it.
std::atomic<const char*> interruptedLine{nullptr};
constexpr int kInterruptedStatus = 130;
// The run's exit status once its outcome is known; -1 before. Ctrl-C at the closing wait keeps it.
std::atomic<int> endingStatus{-1};
const char* traceName = nullptr;

// A trace whose writes failed leaves the earlier file as it was and says so; the run's own outcome
// stands.
void end_trace() {
  if (!end_line_trace()) platform::print_error(messages::kTraceNotWritten, kToolName, traceName);
}

const char* interrupted_line(Mode mode) {
  switch (mode) {
    case Mode::Verify: return messages::kInterruptedVerify;
    case Mode::Compare: return messages::kInterruptedCompare;
    case Mode::Read: return messages::kInterruptedRead;
    default: return nullptr;
  }
}

void print_banner() {
  platform::print(messages::kBannerFormat, kToolName, kToolVersion);
  platform::print("%s", messages::kBannerPurpose);
}

// At a terminal one Enter closes, and the wait says what it waits for: on standard error when the
// output goes to a file, so that no one waits before a blank screen. From a pipe or a file, the
// original's wait: a first empty line is taken as the start of one.
void closing_wait() {
  if (!platform::standard_input_is_terminal()) {
    read_one_letter();
    return;
  }
  if (platform::standard_output_is_terminal()) {
    platform::print("%s", messages::kPressEnter);
  } else {
    platform::print_error("%s", messages::kPressEnter);
  }
  read_one_line();
}

int exit_status(Ending ending) {
  switch (ending) {
    case Ending::Completed:
    case Ending::NoRom:
    case Ending::Tallied: return 0;
    default: return 1;
  }
}

// Says how the run ended, sends what that asks of the board, waits for Enter and gives the exit
// status.
int end_run(const BoardLink& link, const Outcome& outcome) {
  const int status = exit_status(outcome.ending);
  // The outcome is known: an interrupt from here on keeps its status and says nothing undone.
  interruptedLine.store(nullptr);
  endingStatus.store(status);
  say_outcome(link, outcome);
  switch (outcome.ending) {
    case Ending::Completed:
      korvane_set_done_led(link);
      korvane_cart_power_down(link);
      platform::print("%s", messages::kCompleted);
      break;
    case Ending::Failed:
      platform::abandon_replacement();
      korvane_set_error_led(link);
      break;
    case Ending::FailedPoweredDown:
      platform::abandon_replacement();
      korvane_set_error_led(link);
      korvane_cart_power_down(link);
      break;
    case Ending::None:
    case Ending::NoRom:
    case Ending::Stopped:
      platform::abandon_replacement();
      break;
    // Each cartridge was ended on its own, and the user has said that the run is over.
    case Ending::Tallied:
    case Ending::TalliedWithFailures: return status;
  }
  closing_wait();
  return status;
}

void print_help() {
  platform::print(messages::kUsage, kToolName, kToolName, kToolName, kToolName, kToolName, kToolName);
  platform::print("%s", platform::kWindows ? messages::kUsagePortsWindows : messages::kUsagePorts);
}

// --info touches no port and no settings file, and has no closing wait: it serves scripts as much
// as people. Each file named gets its own report.
int info_mode(const CommandLine& line) {
  int status = 0;
  for (int i = 0; i < line.operandCount; ++i) {
    if (i > 0) platform::print("\n");
    if (print_rom_info(line.operands[i]) != 0) status = 1;
  }
  return status;
}

Outcome read_mode(BoardLink* link, const CommandLine& line) {
  Outcome outcome = check_read_target(line.operands[0]);
  if (goes_on(outcome)) outcome = connect_and_identify(link);
  return goes_on(outcome) ? read_run(*link, line.operands[0], line.readSize) : outcome;
}

Outcome flash_mode(BoardLink* link, const CommandLine& line) {
  // No ROM, as when the program or a shortcut to it is started without a file dropped on it.
  if (line.operandCount < 1) return {Ending::NoRom, messages::kDragAndDrop};
  Outcome outcome = connect_and_identify(link);
  RunKind kind = line.mode == Mode::Verify    ? RunKind::WriteAndVerify
                 : line.mode == Mode::Compare ? RunKind::Compare
                                              : RunKind::Write;
  FlashChoices choices{kind, line.quick, line.repeat, &interruptedLine};
  return goes_on(outcome) ? flash_run(*link, line.operands[0], choices) : outcome;
}

Outcome run_mode(BoardLink* link, const CommandLine& line) {
  if (line.mode == Mode::Read) return read_mode(link, line);
  return flash_mode(link, line);
}

// A window opened for the program alone (a shortcut with --info) would close before its text
// could be read; from a command prompt or a script nothing waits.
int wait_in_own_window(int status) {
  if (platform::console_opened_for_this_program()) read_one_line();
  return status;
}

int refuse(const Refusal& refusal) {
  platform::print_error(messages::kRefusedPrefix, kToolName);
  platform::print_error(refusal.format, refusal.argument);
  platform::print_error(messages::kSeeHelp, kToolName);
  return wait_in_own_window(kUsageStatus);
}

}  // namespace

void sigintHandler(int signal_number) {
  if (defer_interrupt_while_sending(signal_number)) return;
  // Before the registration no port is open: there is no board to power down.
  const BoardLink* link = runLink.load();
  if (link != nullptr) com_discard_input(*link);
  platform::abandon_replacement();
  if (link != nullptr) {
    korvane_cart_power_down(*link);
    board_release_ports(*link);
  }
  end_line_trace();
  platform::restore_console();
  const char* undone = interruptedLine.load();
  const int ending = endingStatus.load();
  if (signal_number == SIGINT && ending >= 0) std::_Exit(ending);
  if (signal_number == SIGINT && undone != nullptr) {
    platform::write_standard_output(undone);
    std::_Exit(kInterruptedStatus);
  }
  if (signal_number == SIGINT) std::_Exit(0);
  platform::end_by_signal(signal_number);
}

int flasher_main(int argc, char* argv[]) {
  platform::ensure_standard_streams();
  platform::install_end_handlers(sigintHandler);
  platform::use_utf8_console();
  std::atexit(platform::restore_console);
  // Unbuffered, so that every message is out before any ending, the interrupt's included.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  CommandLine line;
  Refusal refusal = parse_command_line(argc, argv, &line);
  if (refusal.format == nullptr) refusal = check_trace_target(line);
  if (refusal.format != nullptr) return refuse(refusal);
  if (line.mode == Mode::Version) {
    platform::print(messages::kBannerFormat, kToolName, kToolVersion);
    return wait_in_own_window(0);
  }
  if (line.mode == Mode::Help) {
    print_help();
    return wait_in_own_window(0);
  }
  if (line.trace != nullptr) {
    if (!trace_line_to(line.trace)) {
      platform::print_error(messages::kTraceUnwritable, kToolName, line.trace);
      return wait_in_own_window(1);
    }
    traceName = line.trace;
    std::atexit(end_trace);
  }
  if (line.mode == Mode::Info) return wait_in_own_window(info_mode(line));
  // Static: the handlers at exit still reach it once this function has returned.
  static BoardLink link;
  name_board_port(&link, line.port);
  runLink.store(&link);
  interruptedLine = interrupted_line(line.mode);
  // Whatever the ending: a file begun and not finished is never left behind, and every port is
  // left usable by others.
  std::atexit(platform::abandon_replacement);
  std::atexit([] { board_release_ports(*runLink.load()); });
  print_banner();
  return end_run(link, run_mode(&link, line));
}
