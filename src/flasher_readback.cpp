// Reading the cartridge back: the verify pass after the writing, and the read of the cartridge
// into a file. Both read 64-byte blocks through the window, one bank select per bank.
#include <cstring>

#include "flasher.h"
#include "messages.h"
#include "platform/files.h"
#include "protocol.h"
#include "rs232.h"
#include "setup.h"

namespace {

constexpr int kBlockRetries = 3;  // after the first try
constexpr std::uint32_t kBlocksPerBank = protocol::kBankSize / protocol::kBlockLength;
constexpr std::uint32_t kBitsPerByte = 10;  // with its start and stop bits
// A block read puts on the line the address command ('A', five digits, the closing zero), the
// read command, the block and the stop; a bank select its three bytes.
constexpr std::uint64_t kLineBytesPerBlock = 7 + 1 + protocol::kBlockLength + 1;
constexpr std::uint64_t kLineBytesPerBank = protocol::kBankSelectLength;

std::uint8_t bankData[protocol::kBankSize];

// A bar of 64 marks over a pass of any number of blocks.
class PassBar {
 public:
  explicit PassBar(std::uint32_t blocks) : blocks_(blocks) { std::printf(messages::kProgressHeader); }
  void block_done() {
    ++done_;
    while (marks_ < static_cast<std::uint64_t>(done_) * kProgressMarks / blocks_) {
      std::printf("%s", messages::kProgressMark);
      ++marks_;
    }
  }
  ~PassBar() { std::printf("%s", messages::kProgressEnd); }
  PassBar(const PassBar&) = delete;
  PassBar& operator=(const PassBar&) = delete;

 private:
  std::uint32_t blocks_;
  std::uint32_t done_ = 0;
  std::uint64_t marks_ = 0;
};

std::uint32_t link_rate() {
  return static_cast<std::uint32_t>(pcb_takes_speed_step(korvanePcbVersion) ? protocol::kFastRate
                                                                             : protocol::kBaseRate);
}

// The pauses of the pass and the line time of its bytes.
void print_pass_time(std::uint32_t blocks, std::uint32_t banks) {
  std::uint64_t lineBits = (blocks * kLineBytesPerBlock + banks * kLineBytesPerBank) * kBitsPerByte;
  std::uint64_t us = static_cast<std::uint64_t>(blocks + banks) * kCommandPauseMs * 1000 +
                     lineBits * 1000000 / link_rate();
  auto seconds = static_cast<unsigned>((us + 999999) / 1000000);
  if (seconds >= 60) {
    std::printf(messages::kPassMinutes, seconds / 60, seconds % 60);
  } else {
    std::printf(messages::kPassSeconds, seconds);
  }
}

std::uint32_t window_address(std::uint32_t block) { return protocol::kWindowStart + block * protocol::kBlockLength; }

// A block read that brings other than 64 bytes is tried again, with the line cleared first.
// Returns the count of the last try.
std::int32_t read_block_with_retries(std::uint32_t address) {
  std::int32_t received = ws_read_block(address);
  for (int retry = 0; retry < kBlockRetries && received != protocol::kBlockLength && !RS232_PortGone(cport_nr);
       ++retry) {
    RS232_flushRX(cport_nr);
    received = ws_read_block(address);
  }
  return received;
}

// The image's 64 bytes at offset, as they were written: at most the measured size, 0xFF after it.
bool image_block(std::FILE* file, std::uint32_t size, std::uint32_t offset, std::uint8_t* out) {
  std::size_t wanted = offset < size ? size - offset : 0;
  if (wanted > protocol::kBlockLength) wanted = protocol::kBlockLength;
  std::size_t taken = wanted > 0 ? std::fread(out, 1, wanted, file) : 0;
  std::memset(out + taken, protocol::kErasedByte, protocol::kBlockLength - taken);
  return taken == wanted;
}

struct VerifyTally {
  std::uint32_t blocks = 0;
  std::uint32_t bad = 0;
  std::uint8_t firstBadBank = 0;
  std::uint32_t firstBadOffset = 0;
};

[[noreturn]] void pass_port_gone(const char* message) {
  std::printf("%s", message);
  platform::abandon_replacement();
  end_after_wait(1);
}

void check_block(const std::uint8_t* expected, std::uint8_t bank, std::uint32_t block, VerifyTally* tally) {
  ++tally->blocks;
  std::int32_t received = read_block_with_retries(window_address(block));
  if (board_port_went_away()) pass_port_gone(messages::kVerifyStopped);
  bool same = received == protocol::kBlockLength &&
              std::memcmp(readBuffer, expected, protocol::kBlockLength) == 0;
  if (same) return;
  if (tally->bad++ == 0) {
    tally->firstBadBank = bank;
    tally->firstBadOffset = block * protocol::kBlockLength;
  }
}


[[noreturn]] void read_failed() {
  platform::abandon_replacement();
  korvane_set_error_led();
  korvane_cart_power_down();
  end_after_wait(1);
}

}  // namespace

bool ws_verify_rom(std::FILE* file, std::uint32_t size, const char* name) {
  const std::uint32_t imageBanks = romBanks;
  const std::uint32_t lowerBanks = protocol::kBankCount - imageBanks;
  const std::uint32_t blocks = imageBanks * kBlocksPerBank + lowerBanks;
  std::printf(messages::kVerifying, name);
  print_pass_time(blocks, protocol::kBankCount);
  bool imageRead = std::fseek(file, 0, SEEK_SET) == 0;
  VerifyTally tally;
  {
    PassBar bar(blocks);
    std::uint8_t expected[protocol::kBlockLength];
    for (std::uint32_t bank = lowerBanks; bank < protocol::kBankCount; ++bank) {
      ws_set_bank(protocol::kWindowBankRegister, static_cast<std::uint8_t>(bank));
      for (std::uint32_t block = 0; block < kBlocksPerBank; ++block) {
        std::uint32_t offset = (bank - lowerBanks) * protocol::kBankSize + block * protocol::kBlockLength;
        imageRead = imageRead && image_block(file, size, offset, expected);
        check_block(expected, static_cast<std::uint8_t>(bank), block, &tally);
        bar.block_done();
      }
    }
    // A bank address line that does not reach the cartridge folds an image bank onto one of these:
    // it then reads image data instead of erased flash.
    std::memset(expected, protocol::kErasedByte, sizeof expected);
    for (std::uint32_t bank = 0; bank < lowerBanks; ++bank) {
      ws_set_bank(protocol::kWindowBankRegister, static_cast<std::uint8_t>(bank));
      check_block(expected, static_cast<std::uint8_t>(bank), 0, &tally);
      bar.block_done();
    }
  }
  if (!imageRead) {
    std::printf(messages::kRomUnreadableForVerify, name);
    return false;
  }
  if (tally.bad == 0) {
    std::printf("%s", messages::kVerified);
    return true;
  }
  std::printf(messages::kVerifyFailed, tally.firstBadBank, tally.firstBadOffset, tally.bad, tally.blocks);
  return false;
}

bool parse_read_size(const char* text, std::uint32_t* size) {
  std::uint64_t value = 0;
  const char* c = text;
  for (; *c >= '0' && *c <= '9'; ++c) {
    value = value * 10 + static_cast<std::uint64_t>(*c - '0');
    if (value > protocol::kFlashSize) return false;
  }
  if (c == text) return false;
  if (*c == 'K' || *c == 'k') {
    value *= 1024;
    ++c;
  } else if (*c == 'M' || *c == 'm') {
    value *= 1024 * 1024;
    ++c;
  }
  if (*c != '\0' || value == 0 || value > protocol::kFlashSize || value % protocol::kBankSize != 0) return false;
  *size = static_cast<std::uint32_t>(value);
  return true;
}

void read_run(const char* path, std::uint32_t size) {
  prepare_cartridge();
  set_mode(protocol::kWonderSwanSetup);
  delay_ms(kSettlePauseMs);
  const std::uint32_t banks = size / protocol::kBankSize;
  std::printf(messages::kReading, path);
  print_pass_time(banks * kBlocksPerBank, banks);
  if (!platform::begin_replacement(path)) {
    std::printf(messages::kOutputUnwritable, path);
    read_failed();
  }
  {
    PassBar bar(banks * kBlocksPerBank);
    for (std::uint32_t bank = protocol::kBankCount - banks; bank < protocol::kBankCount; ++bank) {
      ws_set_bank(protocol::kWindowBankRegister, static_cast<std::uint8_t>(bank));
      for (std::uint32_t block = 0; block < kBlocksPerBank; ++block) {
        std::int32_t received = read_block_with_retries(window_address(block));
        if (board_port_went_away()) pass_port_gone(messages::kReadStopped);
        if (received != protocol::kBlockLength) {
          std::printf(messages::kReadFailed, bank, block * protocol::kBlockLength, received, 1 + kBlockRetries);
          read_failed();
        }
        std::memcpy(bankData + block * protocol::kBlockLength, readBuffer, protocol::kBlockLength);
        bar.block_done();
      }
      if (!platform::append_to_replacement(bankData, sizeof bankData)) {
        std::printf(messages::kOutputUnwritable, path);
        read_failed();
      }
    }
  }
  if (!platform::commit_replacement()) {
    std::printf(messages::kOutputUnwritable, path);
    read_failed();
  }
  korvane_set_done_led();
  korvane_cart_power_down();
  std::printf("%s", messages::kCompleted);
  end_after_wait(0);
}
