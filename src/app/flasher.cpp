// The top of the run: the command line and its modes, the one place where a run ends (the
// message, the board commands, the closing wait, the exit status), and the interrupt handler.
#include "app/flasher.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/console.h"
#include "app/flash_run.h"
#include "app/info.h"
#include "app/messages.h"
#include "app/outcome.h"
#include "app/readback.h"
#include "app/startup.h"
#include "board/channel.h"
#include "board/commands.h"
#include "board/connection.h"
#include "board/interrupt_guard.h"
#include "board/protocol.h"
#include "platform/files.h"
#include "platform/os.h"

namespace {

constexpr const char* kToolName = "ws-flasher";
constexpr const char* kToolVersion = WS_FLASHER_VERSION;

// The run's one board link. The interrupt handler and the handlers at exit reach the board
// through it; every step is handed it.
BoardLink runLink;

void print_banner() {
  std::printf(messages::kBannerFormat, kToolName, kToolVersion);
  std::printf("%s", messages::kBannerPurpose);
}

// Says how the run ended, sends what that asks of the board, waits for Enter and gives the exit
// status.
int end_run(const BoardLink& link, const Outcome& outcome) {
  if (outcome.portWentAway) std::printf(messages::kPortWentAway, board_port_name(link));
  if (outcome.message != nullptr) std::printf("%s", outcome.message);
  switch (outcome.ending) {
    case Ending::Completed:
      korvane_set_done_led(link);
      korvane_cart_power_down(link);
      std::printf("%s", messages::kCompleted);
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
  }
  read_one_letter();
  bool success = outcome.ending == Ending::Completed || outcome.ending == Ending::NoRom;
  return success ? 0 : 1;
}

// --help and --version, exactly as the first argument, are answered before any settings file or
// port is touched.
bool answers_option(const char* argument) {
  if (std::strcmp(argument, "--version") == 0 || std::strcmp(argument, "-V") == 0) {
    std::printf(messages::kBannerFormat, kToolName, kToolVersion);
    return true;
  }
  if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
    std::printf(messages::kUsage, kToolName, kToolName, kToolName, kToolName, kToolName);
    std::printf("%s", platform::kWindows ? messages::kUsagePortsWindows : messages::kUsagePorts);
    return true;
  }
  return false;
}

// --info touches no port and no settings file, and has no closing wait: it serves scripts as much
// as people. Each file named gets its own report.
int info_mode(int argc, char* argv[]) {
  if (argc < 3) {
    std::printf(messages::kInfoUsage, kToolName);
    return 1;
  }
  int status = 0;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) std::printf("\n");
    if (print_rom_info(argv[i]) != 0) status = 1;
  }
  return status;
}

enum class Mode { Flash, Verify, Read };

// --verify and --read count only as the exact first argument; any other is a ROM path.
Mode mode_of(int argc, char* argv[]) {
  if (argc < 2) return Mode::Flash;
  if (std::strcmp(argv[1], "--verify") == 0) return Mode::Verify;
  if (std::strcmp(argv[1], "--read") == 0) return Mode::Read;
  return Mode::Flash;
}

Outcome read_mode(BoardLink* link, int argc, char* argv[]) {
  if (argc < 3) {
    std::printf(messages::kReadUsage, kToolName);
    return {Ending::Stopped};
  }
  std::uint32_t size = protocol::kFlashSize;
  if (argc >= 4 && !parse_read_size(argv[3], &size)) {
    std::printf(messages::kReadSizeInvalid, argv[3]);
    return {Ending::Stopped};
  }
  Outcome outcome = connect_and_identify(link);
  return goes_on(outcome) ? read_run(*link, argv[2], size) : outcome;
}

Outcome flash_mode(BoardLink* link, int argc, char* argv[], bool verify) {
  int romArgument = verify ? 2 : 1;
  // No ROM, as when the program or a shortcut to it is started without a file dropped on it.
  if (argc <= romArgument) return {Ending::NoRom, messages::kDragAndDrop};
  Outcome outcome = connect_and_identify(link);
  return goes_on(outcome) ? flash_run(*link, argv[romArgument], verify) : outcome;
}

Outcome run_mode(BoardLink* link, int argc, char* argv[]) {
  Mode mode = mode_of(argc, argv);
  if (mode == Mode::Read) return read_mode(link, argc, argv);
  return flash_mode(link, argc, argv, mode == Mode::Verify);
}

}  // namespace

void sigintHandler(int signal_number) {
  if (defer_interrupt_while_sending(signal_number)) return;
  com_discard_input(runLink);
  platform::abandon_replacement();
  korvane_cart_power_down(runLink);
  board_release_ports(runLink);
  platform::restore_console();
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
  if (argc >= 2 && answers_option(argv[1])) return 0;
  if (argc >= 2 && std::strcmp(argv[1], "--info") == 0) return info_mode(argc, argv);
  // Whatever the ending: a file begun and not finished is never left behind, and every port is
  // left usable by others.
  std::atexit(platform::abandon_replacement);
  std::atexit([] { board_release_ports(runLink); });
  print_banner();
  return end_run(runLink, run_mode(&runLink, argc, argv));
}
