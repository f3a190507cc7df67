#include "cartridge.h"

#include <algorithm>
#include <cstdio>

#include "board/protocol.h"

namespace sim {
namespace {

constexpr std::uint32_t kUnlockOffset1 = protocol::kUnlockAddress1 - protocol::kWindowStart;
constexpr std::uint32_t kUnlockOffset2 = protocol::kUnlockAddress2 - protocol::kWindowStart;

std::string hex(const char* what, std::uint32_t value) {
  char text[96];
  std::snprintf(text, sizeof text, "%s 0x%X", what, value);
  return text;
}

// A stand-in for the game a cartridge held before: every byte differs from its neighbours and
// few are 0xFF, so a missed erase or a misplaced frame shows in the content.
std::uint8_t old_content(std::size_t position) {
  std::uint32_t x = static_cast<std::uint32_t>(position) * 2654435761u;
  x ^= x >> 15;
  std::uint8_t value = static_cast<std::uint8_t>(x ^ (x >> 8));
  return value == protocol::kErasedByte ? 0x5A : value;
}

}  // namespace

Cartridge::Cartridge(CartridgeConfig config) : config_(std::move(config)), flash_(protocol::kFlashSize) {
  for (std::size_t i = 0; i < flash_.size(); ++i) flash_[i] = old_content(i);
  if (config_.idsPerAttempt.empty()) config_.idsPerAttempt.push_back({0xFF, 0xFF});
  if (config_.eraseBusyReads.empty()) config_.eraseBusyReads.push_back(0);
}

void Cartridge::select_bank(std::uint8_t bank_register, std::uint8_t value) { banks_[bank_register & 3] = value; }

bool Cartridge::window_bank(const char* what, std::size_t* bank, std::string* error) const {
  std::uint8_t selected = banks_[protocol::kWindowBankRegister];
  if (selected >= protocol::kBankCount) {
    *error = hex(what, selected);
    return false;
  }
  *bank = static_cast<std::uint8_t>(selected & ~config_.deadBankBits);
  return true;
}

bool Cartridge::window_offset(std::uint32_t address, std::size_t count, std::size_t* offset,
                              std::string* error) const {
  if (address < protocol::kWindowStart || address + count - 1 > protocol::kWindowEnd) {
    *error = hex("access outside the window at", address);
    return false;
  }
  *offset = address - protocol::kWindowStart;
  return true;
}

bool Cartridge::command_cycle(std::uint32_t offset, std::uint8_t value, std::string* error) {
  struct Step {
    std::uint32_t offset;
    std::uint8_t value;
  };
  // The unlock cycles before a command, and those between erase set-up and chip erase.
  constexpr Step kExpected[] = {{kUnlockOffset1, protocol::kUnlockData1},
                                {kUnlockOffset2, protocol::kUnlockData2},
                                {kUnlockOffset1, 0},
                                {kUnlockOffset1, protocol::kUnlockData1},
                                {kUnlockOffset2, protocol::kUnlockData2},
                                {kUnlockOffset1, 0}};
  const Step& step = kExpected[cycle_];
  bool commandCycle = cycle_ == 2 || cycle_ == 5;
  if (offset != step.offset || (!commandCycle && value != step.value)) {
    *error = hex("unexpected flash cycle at offset", offset) + hex(" with", value) + hex(" after cycle", static_cast<std::uint32_t>(cycle_));
    cycle_ = 0;
    return false;
  }
  if (!commandCycle) {
    ++cycle_;
    return true;
  }
  if (cycle_ == 2 && value == protocol::kAutoselectCommand) {
    mode_ = Mode::Autoselect;
    ++autoselectEntries_;
    cycle_ = 0;
    return true;
  }
  if (cycle_ == 2 && value == protocol::kEraseSetupCommand) {
    cycle_ = 3;
    return true;
  }
  if (cycle_ == 5 && value == protocol::kChipEraseCommand) {
    mode_ = Mode::Erasing;
    ++chipErases_;
    busyReadsLeft_ = config_.eraseBusyReads[std::min(static_cast<std::size_t>(chipErases_ - 1),
                                                     config_.eraseBusyReads.size() - 1)];
    readsSinceErase_ = 0;
    cycle_ = 0;
    return true;
  }
  *error = hex("unknown flash command", value);
  cycle_ = 0;
  return false;
}

bool Cartridge::bus_write(std::uint32_t address, std::uint16_t data, std::string* error) {
  std::size_t offset = 0;
  if (!window_offset(address, 1, &offset, error)) return false;
  if ((data >> 8) != 0) {
    *error = hex("flash command word with a high byte", data);
    return false;
  }
  std::uint8_t value = static_cast<std::uint8_t>(data);
  if (mode_ == Mode::Erasing) {
    *error = hex("flash cycle while the chip erases:", value);
    return false;
  }
  if (value == protocol::kResetCommand) {
    mode_ = Mode::Array;
    cycle_ = 0;
    return true;
  }
  if (mode_ == Mode::Autoselect) {
    *error = hex("flash cycle in autoselect mode without a reset:", value);
    return false;
  }
  return command_cycle(static_cast<std::uint32_t>(offset), value, error);
}

bool Cartridge::read(std::uint32_t address, std::uint8_t* out, std::size_t count, std::string* error) {
  std::size_t offset = 0;
  if (!window_offset(address, count, &offset, error)) return false;
  ++readsSinceErase_;
  if (mode_ == Mode::Erasing) {
    if (busyReadsLeft_ > 0) {
      --busyReadsLeft_;
      std::fill(out, out + count, config_.busyValue);
      return true;
    }
    std::fill(flash_.begin(), flash_.end(), protocol::kErasedByte);
    mode_ = Mode::Array;
  }
  if (mode_ == Mode::Autoselect) {
    std::size_t attempt = static_cast<std::size_t>(autoselectEntries_ - 1);
    const FlashIds& ids = config_.idsPerAttempt[std::min(attempt, config_.idsPerAttempt.size() - 1)];
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t at = offset + i;
      out[i] = at == 0 ? ids.manufacturer : at == 2 ? ids.device : 0x00;
    }
    return true;
  }
  std::size_t bank = 0;
  if (!window_bank("block read from bank", &bank, error)) return false;
  std::size_t base = bank * protocol::kBankSize + offset;
  std::copy(flash_.begin() + static_cast<std::ptrdiff_t>(base),
            flash_.begin() + static_cast<std::ptrdiff_t>(base + count), out);
  return true;
}

bool Cartridge::program(std::uint32_t address, const std::uint8_t* data, std::size_t count, std::string* error) {
  std::size_t offset = 0;
  if (!window_offset(address, count, &offset, error)) return false;
  if (mode_ != Mode::Array) {
    *error = mode_ == Mode::Erasing ? "data frame while the chip erases" : "data frame in autoselect mode";
    return false;
  }
  std::size_t bank = 0;
  if (!window_bank("data frame into bank", &bank, error)) return false;
  std::size_t base = bank * protocol::kBankSize + offset;
  // Programming can only clear bits; setting one takes an erase.
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t at = base + i;
    bool worn = at >= config_.stuckFrom && at - config_.stuckFrom < config_.stuckLength;
    flash_[at] &= static_cast<std::uint8_t>(data[i] | (worn ? config_.stuckMask : 0));
  }
  return true;
}

}  // namespace sim
