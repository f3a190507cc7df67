#include "flasher.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "messages.h"
#include "platform/platform.h"
#include "protocol.h"
#include "rs232.h"
#include "setup.h"

namespace {

constexpr const char* kToolName = "ws-flasher";
constexpr const char* kToolVersion = WS_FLASHER_VERSION;

constexpr std::uint16_t kSpeedStepPauseMs = 200;
constexpr std::uint16_t kPreparePauseMs = 500;
// The board's settling time after the set-up command, the flash command sequences and the first
// bank select of the programming.
constexpr std::uint16_t kSettlePauseMs = 250;
constexpr std::uint16_t kReadTopBankPauseMs = 20;

constexpr std::uint8_t kTopBank = protocol::kBankCount - 1;
constexpr std::uint64_t kLargestImage = protocol::kFlashSize;
constexpr int kLedSteps = 28;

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
  if (RS232_OpenComport(cport_nr, protocol::kFastRate, "8N1") == 0) std::printf("%s", messages::kFastLink);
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
  read_config();
  if (!com_test_port()) {
    std::printf("%s", messages::kNotConnected);
    end_after_wait(1);
  }
  std::printf(messages::kConnectedOn, cport_nr + 1);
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

bool flash_id_accepted() {
  return flashID[0] == 0xC2 || flashID[0] == 0x01 || flashID[2] == 0xA8 || flashID[2] == 0x7E;
}

void print_first_six(const char* format) {
  std::printf(format, readBuffer[0], readBuffer[1], readBuffer[2], readBuffer[3], readBuffer[4], readBuffer[5]);
}

struct FlashCycle {
  std::uint32_t address;
  std::uint16_t data;
};

constexpr FlashCycle kAutoselectEntry[] = {
    {protocol::kUnlockAddress1, protocol::kUnlockData1},
    {protocol::kUnlockAddress2, protocol::kUnlockData2},
    {protocol::kUnlockAddress1, protocol::kAutoselectCommand},
};
constexpr FlashCycle kReset[] = {{protocol::kUnlockAddress1, protocol::kResetCommand}};
constexpr FlashCycle kChipErase[] = {
    {protocol::kUnlockAddress1, protocol::kUnlockData1},
    {protocol::kUnlockAddress2, protocol::kUnlockData2},
    {protocol::kUnlockAddress1, protocol::kEraseSetupCommand},
    {protocol::kUnlockAddress1, protocol::kUnlockData1},
    {protocol::kUnlockAddress2, protocol::kUnlockData2},
    {protocol::kUnlockAddress1, protocol::kChipEraseCommand},
};

template <std::size_t N>
void send_cycles(const FlashCycle (&cycles)[N]) {
  for (const FlashCycle& cycle : cycles) ws_flash_command(cycle.address, cycle.data);
}

// One identification attempt; an accepted chip is erased and waited for.
void identify_and_erase_once() {
  using namespace protocol;
  endAddr = kWindowEnd;
  set_mode(kWonderSwanSetup);
  delay_ms(kSettlePauseMs);
  ws_set_bank(kWindowBankRegister, kTopBank);
  delay_ms(kReadTopBankPauseMs);
  ws_read_block(kWindowStart);
  print_first_six(messages::kReadRom);

  send_cycles(kAutoselectEntry);
  delay_ms(kSettlePauseMs);
  ws_flush_rx();
  ws_read_block(kWindowStart);
  print_first_six(messages::kFlashId);
  std::memcpy(flashID, readBuffer, sizeof flashID);
  send_cycles(kReset);
  delay_ms(kSettlePauseMs);

  if (!flash_id_accepted()) {
    std::printf("%s", messages::kFlashIdMismatch);
    std::printf("%s", messages::kRetrying);
    return;
  }
  std::printf("%s", messages::kErasing);
  send_cycles(kChipErase);
  delay_ms(kSettlePauseMs);
  ws_set_bank(kWindowBankRegister, 0);
  ws_flush_rx();
  ws_wait_for_flash_chip_erase_ff(1);
}

[[noreturn]] void rom_unreadable(const char* name) {
  std::printf(messages::kRomUnreadable, name);
  korvane_set_error_led();
  end_after_wait(1);
}

void program_bank(std::FILE* file, std::uint32_t size, const char* name, std::uint8_t bank,
                  std::uint32_t* written) {
  const std::uint32_t markStep = static_cast<std::uint32_t>(romBanks) * protocol::kFramesPerBank;
  const std::uint32_t ledStep =
      static_cast<std::uint32_t>(static_cast<std::int32_t>(romBanks * protocol::kBankSize) / kLedSteps);
  ws_set_bank(protocol::kWindowBankRegister, bank);
  delay_ms(kCommandPauseMs);
  currAddr = protocol::kWindowStart;
  set_number(protocol::kWindowStart, protocol::kAddress);
  delay_ms(kCommandPauseMs);
  while (currAddr < endAddr) {
    std::uint32_t left = size > *written ? size - *written : 0;
    std::uint32_t expected = left < protocol::kDataBytesPerFrame ? left : protocol::kDataBytesPerFrame;
    int taken = ws_write_block(file);
    if (taken < 0 || static_cast<std::uint32_t>(taken) < expected) rom_unreadable(name);
    currAddr += protocol::kDataBytesPerFrame;
    *written += protocol::kDataBytesPerFrame;
    print_progress_percent(*written, markStep);
    led_progress_percent(*written, ledStep);
  }
}

void flash_run(const char* rom_path) {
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
    end_after_wait(1);
  }
  if (size > kLargestImage) {
    std::fclose(rom);
    std::printf(messages::kRomTooLarge, rom_path);
    end_after_wait(1);
  }
  if (pcb_takes_power_up(korvanePcbVersion)) {
    set_mode(protocol::kPrepare);
    delay_ms(kPreparePauseMs);
    korvane_cart_power_up();
  }
  ws_identify_and_erase();
  ws_program_rom(rom, static_cast<std::uint32_t>(size), name);
  std::fclose(rom);
  korvane_set_done_led();
  korvane_cart_power_down();
  std::printf("%s", messages::kCompleted);
  end_after_wait(0);
}

// --help and --version, exactly as the first argument, are answered before any settings file or
// port is touched; every other argument is a ROM path.
bool answers_option(const char* argument) {
  if (std::strcmp(argument, "--version") == 0) {
    std::printf(messages::kBannerFormat, kToolName, kToolVersion);
    return true;
  }
  if (std::strcmp(argument, "--help") == 0) {
    std::printf(messages::kUsage, kToolName, kToolName);
    return true;
  }
  return false;
}

}  // namespace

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

void sigintHandler(int) {
  if (defer_interrupt_while_sending()) return;
  RS232_flushRX(cport_nr);
  korvane_cart_power_down();
  std::_Exit(0);
}

void ws_identify_and_erase() {
  do {
    identify_and_erase_once();
  } while (flashEraseWorking != 1);
}

void ws_program_rom(std::FILE* file, std::uint32_t size, const char* name) {
  ws_set_bank(protocol::kWindowBankRegister, 0);
  delay_ms(kSettlePauseMs);
  std::printf(messages::kWriting, name);
  std::printf(messages::kProgressHeader);
  romBanks = static_cast<std::uint16_t>((size + protocol::kBankSize - 1) / protocol::kBankSize);
  std::uint32_t written = 0;
  if (romBanks != 0) {
    for (int bank = protocol::kBankCount - romBanks; bank <= kTopBank; ++bank) {
      program_bank(file, size, name, static_cast<std::uint8_t>(bank), &written);
    }
  }
  std::printf("%s", messages::kProgressEnd);
}

int flasher_main(int argc, char* argv[]) {
  std::signal(SIGINT, sigintHandler);
  // Unbuffered, so that every message is out before any ending, the interrupt's included.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc >= 2 && answers_option(argv[1])) return 0;
  print_banner();
  if (argc < 2) {
    std::printf("%s", messages::kDragAndDrop);
    end_after_wait(0);
  }
  connect_and_identify();
  flash_run(argv[1]);
  return 0;
}
