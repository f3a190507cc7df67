// Identification and chip erase of the cartridge's flash chip, repeated until an erase has been
// seen through.
#include <cstring>

#include "flasher.h"
#include "messages.h"
#include "protocol.h"
#include "setup.h"

namespace {

// Each attempt selects the top bank, reads the window once as plain data, sends the autoselect
// cycles and reads the same address again, so that the second read brings the chip's codes through
// the shared readBuffer into flashID. An accepted code leads on to the chip erase and the wait for
// it; a mismatch returns early, and the outer loop starts over from the mode setup.
constexpr std::uint16_t kReadTopBankPauseMs = 20;

template <std::size_t N>
bool one_of(std::uint8_t code, const std::uint8_t (&accepted)[N]) {
  for (std::uint8_t candidate : accepted) {
    if (code == candidate) return true;
  }
  return false;
}

bool flash_id_accepted() {
  // One match is enough: an accepted byte 0 passes whatever byte 2 holds, and the reverse.
  return one_of(flashID[0], protocol::kAcceptedMakerCodes) || one_of(flashID[2], protocol::kAcceptedDeviceCodes);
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
// The order is fixed: the unlock pair, the setup command, the unlock pair again, and only then the
// erase command.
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
  // Kept in flashID because the next block read overwrites readBuffer.
  std::memcpy(flashID, readBuffer, sizeof flashID);
  // Until this reset the chip answers reads with its codes instead of its contents, so it goes out
  // before the check, on the mismatch path too.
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

}  // namespace

void ws_identify_and_erase() {
  do {
    identify_and_erase_once();
  } while (flashEraseWorking != 1);
}

