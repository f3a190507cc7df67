// Reading the cartridge back: the verify pass after the writing, and the read of the cartridge
// into a file. Both read 64-byte blocks through the window, one bank select per bank.
#include "app/readback.h"

#include <cstring>

#include "app/messages.h"
#include "app/program.h"
#include "app/progress.h"
#include "board/cartridge_bus.h"
#include "board/commands.h"
#include "board/protocol.h"
#include "platform/files.h"

namespace {

constexpr int kBlockRetries = 3;  // after the first try
constexpr std::uint32_t kBlocksPerBank = protocol::kBankSize / protocol::kBlockLength;
constexpr std::uint32_t kBitsPerByte = 10;  // with its start and stop bits
// A block read puts on the line the address command ('A', five digits, the closing zero), the
// read command, the block and the stop; a bank select its three bytes.
constexpr std::uint64_t kLineBytesPerBlock = 7 + 1 + protocol::kBlockLength + 1;
constexpr std::uint64_t kLineBytesPerBank = protocol::kBankSelectLength;

// The pauses of the pass and the line time of its bytes.
void print_pass_time(const BoardLink& link, std::uint32_t blocks, std::uint32_t banks) {
  std::uint64_t lineBits = (blocks * kLineBytesPerBlock + banks * kLineBytesPerBank) * kBitsPerByte;
  std::uint64_t us = static_cast<std::uint64_t>(blocks + banks) * kCommandPauseMs * 1000 +
                     lineBits * 1000000 / link_rate(link);
  auto seconds = static_cast<unsigned>((us + 999999) / 1000000);
  if (seconds >= 60) {
    std::printf(messages::kPassMinutes, seconds / 60, seconds % 60);
  } else {
    std::printf(messages::kPassSeconds, seconds);
  }
}

std::uint32_t window_address(std::uint32_t block) { return protocol::kWindowStart + block * protocol::kBlockLength; }

// A block read that brings other than 64 bytes is tried again, with the line cleared first.
BlockRead read_block_with_retries(const BoardLink& link, std::uint32_t address, std::uint8_t* buffer) {
  BlockRead read = ws_read_block(link, address, buffer, kBlockBufferSize);
  for (int retry = 0; retry < kBlockRetries && read.count != protocol::kBlockLength && !board_port_gone(link);
       ++retry) {
    com_discard_input(link);
    read = ws_read_block(link, address, buffer, kBlockBufferSize);
  }
  return read;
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

constexpr Outcome kVerifyCutOff{Ending::Stopped, messages::kVerifyStopped, true};
constexpr Outcome kReadCutOff{Ending::Stopped, messages::kReadStopped, true};

// False when the port went away during the read.
bool check_block(const BoardLink& link, const std::uint8_t* expected, std::uint8_t bank, std::uint32_t block,
                 VerifyTally* tally) {
  ++tally->blocks;
  std::uint8_t got[kBlockBufferSize];
  BlockRead read = read_block_with_retries(link, window_address(block), got);
  if (board_port_gone(link)) return false;
  bool same = read.count == protocol::kBlockLength && std::memcmp(got, expected, protocol::kBlockLength) == 0;
  if (same) return true;
  if (tally->bad++ == 0) {
    tally->firstBadBank = bank;
    tally->firstBadOffset = block * protocol::kBlockLength;
  }
  return true;
}

Outcome output_unwritable(const char* path) {
  std::printf(messages::kOutputUnwritable, path);
  return {Ending::FailedPoweredDown};
}

}  // namespace

Outcome ws_verify_rom(const BoardLink& link, std::FILE* file, std::uint32_t size, const char* name) {
  const std::uint32_t imageBanks = image_banks(size);
  const std::uint32_t lowerBanks = protocol::kBankCount - imageBanks;
  const std::uint32_t blocks = imageBanks * kBlocksPerBank + lowerBanks;
  std::printf(messages::kVerifying, name);
  print_pass_time(link, blocks, protocol::kBankCount);
  bool imageRead = std::fseek(file, 0, SEEK_SET) == 0;
  VerifyTally tally;
  Progress bar = begin_progress(blocks);
  std::uint8_t expected[protocol::kBlockLength];
  for (std::uint32_t bank = lowerBanks; bank < protocol::kBankCount; ++bank) {
    ws_set_bank(link, protocol::kWindowBankRegister, static_cast<std::uint8_t>(bank), kCommandPauseMs);
    for (std::uint32_t block = 0; block < kBlocksPerBank; ++block) {
      std::uint32_t offset = (bank - lowerBanks) * protocol::kBankSize + block * protocol::kBlockLength;
      imageRead = imageRead && image_block(file, size, offset, expected);
      if (!check_block(link, expected, static_cast<std::uint8_t>(bank), block, &tally)) return kVerifyCutOff;
      print_progress_percent(&bar);
    }
  }
  // A bank address line that does not reach the cartridge folds an image bank onto one of these:
  // it then reads image data instead of erased flash.
  std::memset(expected, protocol::kErasedByte, sizeof expected);
  for (std::uint32_t bank = 0; bank < lowerBanks; ++bank) {
    ws_set_bank(link, protocol::kWindowBankRegister, static_cast<std::uint8_t>(bank), kCommandPauseMs);
    if (!check_block(link, expected, static_cast<std::uint8_t>(bank), 0, &tally)) return kVerifyCutOff;
    print_progress_percent(&bar);
  }
  end_progress();
  if (!imageRead) {
    std::printf(messages::kRomUnreadableForVerify, name);
    return {Ending::FailedPoweredDown};
  }
  if (tally.bad == 0) {
    std::printf("%s", messages::kVerified);
    return kGoOn;
  }
  std::printf(messages::kVerifyFailed, tally.firstBadBank, tally.firstBadOffset, tally.bad, tally.blocks);
  return {Ending::FailedPoweredDown};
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

Outcome read_run(const BoardLink& link, const char* path, std::uint32_t size) {
  prepare_cartridge(link);
  set_mode(link, protocol::kWonderSwanSetup);
  delay_ms(kSettlePauseMs);
  const std::uint32_t banks = size / protocol::kBankSize;
  std::printf(messages::kReading, path);
  print_pass_time(link, banks * kBlocksPerBank, banks);
  if (!platform::begin_replacement(path)) return output_unwritable(path);
  Progress bar = begin_progress(banks * kBlocksPerBank);
  std::uint8_t bankData[protocol::kBankSize];
  for (std::uint32_t bank = protocol::kBankCount - banks; bank < protocol::kBankCount; ++bank) {
    ws_set_bank(link, protocol::kWindowBankRegister, static_cast<std::uint8_t>(bank), kCommandPauseMs);
    for (std::uint32_t block = 0; block < kBlocksPerBank; ++block) {
      std::uint8_t got[kBlockBufferSize];
      BlockRead read = read_block_with_retries(link, window_address(block), got);
      if (board_port_gone(link)) return kReadCutOff;
      if (read.count != protocol::kBlockLength) {
        std::printf(messages::kReadFailed, bank, block * protocol::kBlockLength, read.count, 1 + kBlockRetries);
        return {Ending::FailedPoweredDown};
      }
      std::memcpy(bankData + block * protocol::kBlockLength, got, protocol::kBlockLength);
      print_progress_percent(&bar);
    }
    if (!platform::append_to_replacement(bankData, sizeof bankData)) return output_unwritable(path);
  }
  end_progress();
  if (!platform::commit_replacement()) return output_unwritable(path);
  return {Ending::Completed};
}
