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
#include "app/endings.h"
#include "app/flash_run.h"
#include "app/help.h"
#include "app/info.h"
#include "app/port_listing.h"
#include "app/messages.h"
#include "app/modes.h"
#include "app/progress.h"
#include "app/readback.h"
#include "app/startup.h"
#include "app/trace_target.h"
#include "board/connection.h"
#include "cartridge/session.h"
#include "platform/files.h"
#include "platform/os.h"
#include "platform/console.h"

namespace {

constexpr const char* kToolName = "ws-flasher";
constexpr const char* kToolVersion = WS_FLASHER_VERSION;

// The run's one board link, registered once: the interrupt handler and the end of the program
// reach the board through it. Every step is handed the link itself.
std::atomic<BoardLink*> runLink{nullptr};
// What an interrupt leaves undone in the mode that runs, said before the program ends with 130;
// nullptr in the plain run (--quick included), which ends quietly with 0 as it always has.
// Atomic: the handler may read it while the main thread clears it.
std::atomic<const char*> interruptedLine{nullptr};
constexpr int kInterruptedStatus = 130;
// The run's exit status once its outcome is known; -1 before. Ctrl-C at the closing wait keeps it.
std::atomic<int> endingStatus{-1};
const char* traceName = nullptr;
// --no-wait: no ending waits for Enter.
bool noClosingWait = false;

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
    platform::print_always("%s", messages::kPressEnter);
  } else {
    platform::print_error("%s", messages::kPressEnter);
  }
  read_one_line();
}

// Carries out what the run's ending asks, by its row: its words, the file begun, the LED, the
// power-down and the wait. link: nullptr when the run opened no port.
void conclude(const BoardLink* link, const Outcome& outcome) {
  const EndingRow& row = ending_row(outcome.ending);
  // The outcome is known: an interrupt from here on keeps its status and says nothing undone.
  interruptedLine.store(nullptr);
  endingStatus.store(row.status);
  if (link != nullptr) say_outcome(*link, outcome);
  if (!row.keepsFile) platform::abandon_replacement();
  if (link != nullptr) end_cartridge_work(*link, row.led, row.powerDown);
  if (row.words != nullptr) platform::print_always("%s", row.words);
  // A window opened for the program alone (a shortcut with --info) would close before its text
  // could be read; from a command prompt or a script nothing waits.
  if (noClosingWait) return;
  if (row.wait == EndingWait::OwnWindow && platform::console_opened_for_this_program()) read_one_line();
  if (row.wait == EndingWait::Closing) closing_wait();
}

Ending concluded(const BoardLink* link, const Outcome& outcome) {
  conclude(link, outcome);
  return outcome.ending;
}

// What the program leaves behind, whatever the ending: every port usable by others, no file begun
// and not finished, the trace whole or its earlier file as it was, and the console as it was.
void finish_program() {
  if (const BoardLink* link = runLink.load()) board_release_ports(*link);
  platform::abandon_replacement();
  if (traceName != nullptr && !end_line_trace()) {
    platform::print_error(messages::kTraceNotWritten, kToolName, traceName);
  }
  platform::restore_console();
}

// --info touches no port and no settings file, and has no closing wait: it serves scripts as much
// as people. Each file named gets its own report.
Ending info_of_each(const CommandLine& line) {
  if (line.json) {
    return print_rom_info_json(line.operands, line.operandCount, line.dat) == 0 ? Ending::Shown : Ending::InfoFailed;
  }
  Ending ending = Ending::Shown;
  for (int i = 0; i < line.operandCount; ++i) {
    if (i > 0) platform::print("\n");
    if (print_rom_info(line.operands[i], line.dat) != 0) ending = Ending::InfoFailed;
  }
  return ending;
}

Outcome read_into_file(BoardLink* link, const CommandLine& line) {
  Outcome outcome = check_read_target(line.operands[0]);
  if (goes_on(outcome)) outcome = connect_and_identify(link);
  return goes_on(outcome) ? read_run(*link, line.operands[0], line.readSize, line.dat) : outcome;
}

Outcome flash_or_compare(BoardLink* link, const CommandLine& line) {
  // No ROM, as when the program or a shortcut to it is started without a file dropped on it.
  if (line.operandCount < 1) return {Ending::NoRom, messages::kDragAndDrop};
  Outcome outcome = connect_and_identify(link);
  FlashChoices choices{line.mode, line.quick, line.repeat, line.update, &interruptedLine, line.dat};
  return goes_on(outcome) ? flash_run(*link, line.operands[0], choices) : outcome;
}

Ending refuse(const Refusal& refusal) {
  platform::print_error(messages::kRefusedPrefix, kToolName);
  platform::print_error(refusal.format, refusal.argument);
  platform::print_error(messages::kSeeHelp, kToolName);
  return Ending::Refused;
}

// The trace begun, where one is asked for; false when its file cannot be opened (said).
bool begin_trace(const CommandLine& line) {
  if (line.trace == nullptr) return true;
  if (!trace_line_to(line.trace)) {
    platform::print_error(messages::kTraceUnwritable, kToolName, line.trace);
    return false;
  }
  traceName = line.trace;
  return true;
}

Ending run_program(int argc, char* argv[]) {
  CommandLine line;
  Refusal refusal = parse_command_line(argc, argv, &line);
  if (refusal.format == nullptr) refusal = check_trace_target(line);
  if (refusal.format == nullptr) refusal = refuse_existing_read_target(line);
  noClosingWait = line.noWait;
  platform::set_quiet(line.quiet);
  if (refusal.format != nullptr) return concluded(nullptr, {refuse(refusal)});
  const ModeRow& mode = mode_row(line.mode);
  if (mode.door == Door::Shown) return concluded(nullptr, mode.run(nullptr, line));
  if (!begin_trace(line)) return concluded(nullptr, {Ending::TraceUnwritable});
  interruptedLine = interrupted_line(line);
  if (mode.door == Door::NoBoard) return concluded(nullptr, mode.run(nullptr, line));
  // Static: the interrupt handler reaches it from its own thread until the program has ended.
  static BoardLink link;
  name_board_port(&link, line.port);
  runLink.store(&link);
  print_banner();
  const Outcome named = name_port_by_usb_serial(&link);
  if (!goes_on(named)) return concluded(&link, named);
  return concluded(&link, mode.run(&link, line));
}

}  // namespace

void sigintHandler(int signal_number) {
  if (defer_interrupt_while_sending(signal_number)) return;
  // Before the registration no port is open: there is no board to power down.
  const BoardLink* link = runLink.load();
  platform::abandon_replacement();
  if (link != nullptr) {
    power_down_at_interrupt(*link);
    board_release_ports(*link);
  } else {
    // A port the list was probing goes back as it was, like every other.
    static const BoardLink kNoBoard;
    board_release_ports(kNoBoard);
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

Outcome run_flash(BoardLink* link, const CommandLine& line) { return flash_or_compare(link, line); }
Outcome run_read(BoardLink* link, const CommandLine& line) { return read_into_file(link, line); }
Outcome run_info(BoardLink*, const CommandLine& line) { return {info_of_each(line)}; }
Outcome run_list_ports(BoardLink*, const CommandLine& line) { return {line.json ? list_ports_json() : list_ports()}; }

Outcome run_help(BoardLink*, const CommandLine&) {
  print_help(kToolName);
  return {Ending::Shown};
}

Outcome run_version(BoardLink*, const CommandLine&) {
  platform::print(messages::kBannerFormat, kToolName, kToolVersion);
  return {Ending::Shown};
}

int flasher_main(int argc, char* argv[]) {
  platform::ensure_standard_streams();
  platform::install_end_handlers(sigintHandler);
  platform::use_utf8_console();
  // Unbuffered, so that every message is out before any ending, the interrupt's included.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const Ending ending = run_program(argc, argv);
  finish_program();
  return ending_row(ending).status;
}
