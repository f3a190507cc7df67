// The program from start to end: start-up, the version gate, the Ctrl-C handler, the flash run,
// and the names it shows for a ROM path and a PCB version code.
#include "flasher.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "messages.h"
#include "platform/files.h"
#include "platform/os.h"
#include "protocol.h"
#include "rs232.h"
#include "setup.h"

namespace {

constexpr const char* kToolName = "ws-flasher";
constexpr const char* kToolVersion = WS_FLASHER_VERSION;

constexpr std::uint16_t kSpeedStepPauseMs = 200;
constexpr std::uint16_t kPreparePauseMs = 500;
constexpr std::uint64_t kLargestImage = protocol::kFlashSize;

constexpr std::size_t kWorkCopyLength = 253;
constexpr std::size_t kDisplayNameLength = kDisplayNameCapacity - 1;

struct PcbName {
  std::uint8_t first;
  std::uint8_t last;
  const char* name;
};

constexpr PcbName kPcbNames[] = {
    {1, 1, "v1.0"}, {2, 2, "v1.1/v1.2"}, {4, 4, "v1.3"},           {5, 89, "v1.4"},
    {90, 90, "Vesk"}, {100, 100, "Plon"}, {101, 101, "Plon v1.1"},
};

// Bytes 0x80..0xBF continue a UTF-8 sequence; a cut before one would split a character.
std::size_t whole_characters(const char* text, std::size_t length) {
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  return length;
}

void print_banner() {
  std::printf(messages::kBannerFormat, kToolName, kToolVersion);
  std::printf("%s", messages::kBannerPurpose);
}

void raise_link_speed() {
  if (!pcb_takes_speed_step(korvanePcbVersion)) {
    std::printf("%s", messages::kBaseLink);
    return;
  }
  set_mode(protocol::kSpeedUp);
  RS232_CloseComport(cport_nr);
  delay_ms(kSpeedStepPauseMs);
  if (RS232_OpenComport(cport_nr, protocol::kFastRate, protocol::kLineMode) == 0) std::printf("%s", messages::kFastLink);
}

void apply_version_gate() {
  if (korvanePcbVersion == 1) {
    std::printf("%s", messages::kPcbV10Unsupported);
    end_after_wait(1);
  }
  if (korvaneFirmwareVersion == 0) {
    std::printf("%s", messages::kFirmwareL1);
    end_after_wait(1);
  }
  if (korvaneFirmwareVersion < 9) {
    std::printf("%s", messages::kFirmwareTooOld);
    end_after_wait(1);
  }
}

void connect_and_identify() {
  if (!RS232_PortNamed()) read_config();
  if (!com_test_port()) {
    std::printf("%s", messages::kNotConnected);
    end_after_wait(1);
  }
  if (cport_nr == kRs232NamedPort) {
    std::printf(messages::kConnectedOnNamed, RS232_PortName(cport_nr));
  } else {
    std::printf(messages::kConnectedOn, cport_nr + 1);
  }
  RS232_flushRX(cport_nr);
  cartridgeMode = request_value(protocol::kCartridgeMode);
  korvanePcbVersion = request_value(protocol::kPcbVersion);
  vesk_wake_up();
  raise_link_speed();
  const char* name = pcb_version_name(korvanePcbVersion);
  korvaneFirmwareVersion = request_value(protocol::kFirmwareVersion);
  std::printf(messages::kVersions, name, korvaneFirmwareVersion);
  apply_version_gate();
}

void print_open_failure_reason() {
  switch (platform::last_file_open_failure()) {
    case platform::FileOpenFailure::InUse: std::printf("%s", messages::kRomInUse); break;
    case platform::FileOpenFailure::AccessDenied: std::printf("%s", messages::kRomAccessDenied); break;
    case platform::FileOpenFailure::TooLong: std::printf("%s", messages::kRomPathTooLong); break;
    case platform::FileOpenFailure::None: break;
  }
}

void flash_run(const char* rom_path, bool verify) {
  char name[kDisplayNameCapacity];
  rom_display_name(rom_path, name);
  std::printf(messages::kRomSelected, name);
  std::FILE* rom = platform::open_regular_file(rom_path, "rb");
  std::uint64_t size = 0;
  if (rom != nullptr && !platform::file_size(rom, &size)) {
    std::fclose(rom);
    rom = nullptr;
  }
  if (rom == nullptr) {
    std::printf(messages::kRomNotFound, rom_path);
    print_open_failure_reason();
    end_after_wait(1);
  }
  if (size > kLargestImage) {
    std::fclose(rom);
    std::printf(messages::kRomTooLarge, rom_path);
    end_after_wait(1);
  }
  if (size != 0 && !fills_whole_banks(size)) std::printf("%s", messages::kNotWholeBanks);
  prepare_cartridge();
  ws_identify_and_erase();
  ws_program_rom(rom, static_cast<std::uint32_t>(size), name);
  if (verify && !ws_verify_rom(rom, static_cast<std::uint32_t>(size), name)) {
    korvane_set_error_led();
    korvane_cart_power_down();
    end_after_wait(1);
  }
  std::fclose(rom);
  korvane_set_done_led();
  korvane_cart_power_down();
  std::printf("%s", messages::kCompleted);
  end_after_wait(0);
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

[[noreturn]] void read_mode(int argc, char* argv[]) {
  if (argc < 3) {
    std::printf(messages::kReadUsage, kToolName);
    end_after_wait(1);
  }
  std::uint32_t size = protocol::kFlashSize;
  if (argc >= 4 && !parse_read_size(argv[3], &size)) {
    std::printf(messages::kReadSizeInvalid, argv[3]);
    end_after_wait(1);
  }
  connect_and_identify();
  read_run(argv[2], size);
}

}  // namespace

void prepare_cartridge() {
  if (!pcb_takes_power_up(korvanePcbVersion)) return;
  set_mode(protocol::kPrepare);
  delay_ms(kPreparePauseMs);
  korvane_cart_power_up();
}

const char* pcb_version_name(std::uint8_t code) {
  for (const PcbName& entry : kPcbNames) {
    if (code >= entry.first && code <= entry.last) return entry.name;
  }
  return messages::kUnknownPcb;
}

void rom_display_name(const char* path, char (&name)[kDisplayNameCapacity]) {
  char work[kWorkCopyLength + 1];
  std::size_t length = std::strlen(path);
  if (length > kWorkCopyLength) length = whole_characters(path, kWorkCopyLength);
  std::memcpy(work, path, length);
  work[length] = '\0';

  // Empty pieces (between two separators, before a leading one, after a trailing one) are skipped.
  const char* last = nullptr;
  std::size_t pieceLength = 0;
  for (const char* piece = work;;) {
    const char* end = std::strchr(piece, platform::kPathSeparator);
    std::size_t span = end != nullptr ? static_cast<std::size_t>(end - piece) : std::strlen(piece);
    if (span > 0) {
      last = piece;
      pieceLength = span;
    }
    if (end == nullptr) break;
    piece = end + 1;
  }
  if (last == nullptr) {  // no piece at all: the work copy is shown as it is
    last = work;
    pieceLength = length;
  }
  if (pieceLength > kDisplayNameLength) pieceLength = whole_characters(last, kDisplayNameLength);
  std::memcpy(name, last, pieceLength);
  name[pieceLength] = '\0';
}

void sigintHandler(int signal_number) {
  if (defer_interrupt_while_sending(signal_number)) return;
  RS232_flushRX(cport_nr);
  platform::abandon_replacement();
  korvane_cart_power_down();
  RS232_ReleasePorts(cport_nr);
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
  std::atexit([] { RS232_ReleasePorts(cport_nr); });
  print_banner();
  Mode mode = mode_of(argc, argv);
  if (mode == Mode::Read) read_mode(argc, argv);
  int romArgument = mode == Mode::Verify ? 2 : 1;
  // No ROM, as when the program or a shortcut to it is started without a file dropped on it.
  if (argc <= romArgument) {
    std::printf("%s", messages::kDragAndDrop);
    end_after_wait(0);
  }
  connect_and_identify();
  flash_run(argv[romArgument], mode == Mode::Verify);
  return 0;
}
