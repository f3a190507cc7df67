// Programming: the image written into the top banks of the cartridge in acknowledged frames,
// with the progress bar and the LED display.
#include "flasher.h"
#include "messages.h"
#include "protocol.h"
#include "setup.h"

namespace {

constexpr std::uint32_t kLedSteps = 28;

[[noreturn]] void rom_unreadable(const char* name) {
  std::printf(messages::kRomUnreadable, name);
  korvane_set_error_led();
  end_after_wait(1);
}

void program_bank(std::FILE* file, std::uint32_t size, const char* name, std::uint8_t bank,
                  std::uint32_t* written) {
  const std::uint32_t runBytes = static_cast<std::uint32_t>(romBanks) * protocol::kBankSize;
  const std::uint32_t markStep = runBytes / kProgressMarks;
  // The display is stepped by the run's bytes over 28 as a signed 32-bit quotient, truncated. A run
  // holds at most 8 MiB, far below the sign bit, so the unsigned quotient is the same figure.
  const std::uint32_t ledStep = runBytes / kLedSteps;
  ws_set_bank(protocol::kWindowBankRegister, bank);
  delay_ms(kCommandPauseMs);
  currAddr = protocol::kWindowStart;
  set_number(protocol::kWindowStart, protocol::kAddress);
  delay_ms(kCommandPauseMs);
  while (currAddr < endAddr) {
    std::uint32_t left = size > *written ? size - *written : 0;
    std::uint32_t expected = left < protocol::kDataBytesPerFrame ? left : protocol::kDataBytesPerFrame;
    int taken = ws_write_block_from(file, static_cast<std::int32_t>(expected));
    if (taken < 0 || static_cast<std::uint32_t>(taken) < expected) rom_unreadable(name);
    currAddr += protocol::kDataBytesPerFrame;
    *written += protocol::kDataBytesPerFrame;
    print_progress_percent(*written, markStep);
    led_progress_percent(*written, ledStep);
  }
}

}  // namespace

void ws_program_rom(std::FILE* file, std::uint32_t size, const char* name) {
  ws_set_bank(protocol::kWindowBankRegister, 0);
  delay_ms(kSettlePauseMs);
  std::printf(messages::kWriting, name);
  std::printf(messages::kProgressHeader);
  romBanks = static_cast<std::uint16_t>((size + protocol::kBankSize - 1) / protocol::kBankSize);
  std::uint32_t written = 0;
  if (romBanks != 0) {
    for (int bank = protocol::kBankCount - romBanks; bank <= protocol::kTopBank; ++bank) {
      program_bank(file, size, name, static_cast<std::uint8_t>(bank), &written);
    }
  }
  std::printf("%s", messages::kProgressEnd);
}

