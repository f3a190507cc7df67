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

// How the chip's sectors lie, as its CFI table tells them.
enum class SectorLayout {
  None,                // the chip answers no table
  Uniform,             // 128 sectors of 64 KiB
  TopBoot,             // 127 of 64 KiB, then 8 boot sectors of 8 KiB; the table lists the boot ones first
  TopBootInOrder,      // the same, the table in address order
  BottomBoot,          // 8 boot sectors of 8 KiB, then 127 of 64 KiB
  NoSense,             // a table whose regions add up to 4 MiB
  // Tables that do not say what the chip is:
  TopBootUnmarked,     // a top-boot chip whose table lists the boot sectors first with boot location 0
  TableWiderThanChip,  // 64 sectors of 128 KiB in the table, 128 of 64 KiB in the chip
  ChipWiderThanTable,  // 128 sectors of 64 KiB in the table, 64 of 128 KiB in the chip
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
  SectorLayout sectors = SectorLayout::Uniform;
  // How long the erases take. 0: the chip erase counts eraseBusyReads, and a sector erase
  // sectorBusyReads, reads that see it busy, whatever the time.
  std::uint64_t chipEraseUs = 0;
  std::uint64_t sectorEraseUs = 0;
  std::uint32_t sectorBusyReads = 2;
  // The sector erase with this number (1 for the first) never ends; 0: every one does.
  std::uint32_t sectorNeverEndsAt = 0;
  // A worn chip whose sector erase disturbs the sector after it: that sector's first byte reads
  // 0x00 afterwards, neither what it held nor erased.
  bool sectorEraseDisturbsNext = false;
  // What the table says of the erase times: typical sector erase 2^N ms, at most 2^M times that,
  // typical chip erase 2^K ms.
  std::uint8_t tableSectorLog2Ms = 10;
  std::uint8_t tableSectorMostLog2 = 4;
  std::uint8_t tableChipLog2Ms = 16;
  // An image the cartridge starts holding, as a flash run leaves it: in the top banks, 0xFF after
  // its end to the end of its last bank. The banks below keep the old content. Empty: none.
  std::vector<std::uint8_t> startImage;
};

class Cartridge {
 public:
  enum class Mode { Array, Autoselect, Query, Erasing };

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
  // The board's time, for the erases that take a time rather than a count of reads.
  void set_now(std::uint64_t now_us) { nowUs_ = now_us; }

  Mode mode() const { return mode_; }
  int autoselect_entries() const { return autoselectEntries_; }
  int chip_erases() const { return chipErases_; }
  int sector_erases() const { return sectorErases_; }
  int queries() const { return queries_; }
  // The sectors as the chip lays them out, in address order: start and size of each.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sector_list() const;
  // Reads since the last chip erase command.
  std::uint32_t reads_since_erase() const { return readsSinceErase_; }

 private:
  // The bank the chip sees for the window, after the dead address lines; false with the reason
  // for a bank beyond the chip.
  bool window_bank(const char* what, std::size_t* bank, std::string* error) const;
  bool window_offset(std::uint32_t address, std::size_t count, std::size_t* offset, std::string* error) const;
  bool command_cycle(std::uint32_t offset, std::uint8_t value, std::string* error);
  bool begin_sector_erase(std::uint32_t offset, std::string* error);
  bool erase_is_busy();
  void finish_erase();
  std::uint8_t query_byte(std::size_t offset) const;

  CartridgeConfig config_;
  std::vector<std::uint8_t> flash_;
  std::uint8_t banks_[4] = {};
  Mode mode_ = Mode::Array;
  int cycle_ = 0;  // how far into an unlock sequence the chip is
  int autoselectEntries_ = 0;
  int chipErases_ = 0;
  std::uint32_t busyReadsLeft_ = 0;
  std::uint32_t readsSinceErase_ = 0;
  int sectorErases_ = 0;
  int queries_ = 0;
  std::uint64_t nowUs_ = 0;
  std::uint64_t eraseDoneAtUs_ = 0;
  bool eraseTimed_ = false;
  bool eraseEndless_ = false;
  // The sector being erased; a chip erase covers the whole flash.
  std::size_t eraseStart_ = 0;
  std::size_t eraseLength_ = 0;
};

}  // namespace sim
