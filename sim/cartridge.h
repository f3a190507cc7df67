// The virtual 8 MiB WonderSwan flash cartridge: 128 banks of 64 KiB behind a window that bank
// register 2 maps, and a flash chip that follows the standard command cycles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct FlashIds {
  std::uint8_t manufacturer;
  std::uint8_t device;
};

struct CartridgeConfig {
  // The codes the chip reports in autoselect mode, one pair per attempt; the last pair holds for
  // every attempt after it.
  std::vector<FlashIds> idsPerAttempt{{0xC2, 0xA8}};
  // How many reads during a chip erase see the chip busy before it reads erased, one count per
  // chip erase; the last count holds for every erase after it.
  std::vector<std::uint32_t> eraseBusyReads{2};
  // What a read shows while the chip erases.
  std::uint8_t busyValue = 0x00;
  // Worn cells: in the stuckLength flash bytes from stuckFrom (a flash offset, bank 0 first), the
  // bits of stuckMask never program: they stay 1 whatever a frame writes.
  std::uint32_t stuckFrom = 0;
  std::uint32_t stuckLength = 0;
  std::uint8_t stuckMask = 0;
  // A bank address line that never reaches the chip: these bits of bank register 2 read as 0 on
  // the cartridge, so a bank lands on a lower one. 0 for a sound cartridge.
  std::uint8_t deadBankBits = 0;
};

class Cartridge {
 public:
  enum class Mode { Array, Autoselect, Erasing };

  explicit Cartridge(CartridgeConfig config);

  // The whole flash, bank 0 first. Starts with an old image in it, so an erase shows.
  std::vector<std::uint8_t>& flash() { return flash_; }
  const std::vector<std::uint8_t>& flash() const { return flash_; }

  void select_bank(std::uint8_t bank_register, std::uint8_t value);
  std::uint8_t bank(std::uint8_t bank_register) const { return banks_[bank_register & 3]; }

  // Each returns false, with the reason, for what a real chip would not accept.
  bool bus_write(std::uint32_t address, std::uint16_t data, std::string* error);
  bool read(std::uint32_t address, std::uint8_t* out, std::size_t count, std::string* error);
  bool program(std::uint32_t address, const std::uint8_t* data, std::size_t count, std::string* error);

  Mode mode() const { return mode_; }
  int autoselect_entries() const { return autoselectEntries_; }
  int chip_erases() const { return chipErases_; }
  // Reads since the last chip erase command.
  std::uint32_t reads_since_erase() const { return readsSinceErase_; }

 private:
  // The bank the chip sees for the window, after the dead address lines; false with the reason
  // for a bank beyond the chip.
  bool window_bank(const char* what, std::size_t* bank, std::string* error) const;
  bool window_offset(std::uint32_t address, std::size_t count, std::size_t* offset, std::string* error) const;
  bool command_cycle(std::uint32_t offset, std::uint8_t value, std::string* error);

  CartridgeConfig config_;
  std::vector<std::uint8_t> flash_;
  std::uint8_t banks_[4] = {};
  Mode mode_ = Mode::Array;
  int cycle_ = 0;  // how far into an unlock sequence the chip is
  int autoselectEntries_ = 0;
  int chipErases_ = 0;
  std::uint32_t busyReadsLeft_ = 0;
  std::uint32_t readsSinceErase_ = 0;
};

}  // namespace sim
