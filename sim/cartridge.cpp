/*
 * Plays the flash cartridge: a bank register picks which 64 KiB of the flash the window shows, and
 * writes through the window run a command state machine that decides what later reads bring.
 * Accepted command cycles move the mode from Array to Autoselect, Query or Erasing; a reset write
 * leaves the first two, while an erase ends only in a read that finds it done. Timed erases
 * compare against the time last given to set_now, so that time has to be set before the write or
 * read that depends on it. The CFI table and the real sector list are built separately from the
 * same layout setting, which lets the two disagree on purpose. A refused access returns false and
 * puts the reason in the error string.
 */
#include "cartridge.h"

#include <algorithm>
#include <cstdio>

#include "board/protocol.h"
#include "cartridge/geometry.h"
#include "chip_facts.h"

namespace sim {
namespace {

using chip::kUnlockOffset1;
using chip::kUnlockOffset2;

std::string hex(const char* what, std::uint32_t value) {
  char text[96];
  std::snprintf(text, sizeof text, "%s 0x%X", what, value);
  return text;
}

// A stand-in for the game a cartridge held before: every byte differs from its neighbours and
// few are 0xFF, so a missed erase or a misplaced frame shows in the content.
std::uint8_t old_content(std::size_t position) {
  // The product wraps modulo 2^32 and the shifts fold its high bits into the low byte. The result
  // depends on the position alone, so every cartridge starts with the same old content.
  std::uint32_t x = static_cast<std::uint32_t>(position) * 2654435761u;
  x ^= x >> 15;
  std::uint8_t value = static_cast<std::uint8_t>(x ^ (x >> 8));
  // A computed value equal to the erased one is replaced, so no byte of the old content can pass
  // for erased flash.
  return value == chip::kErased ? 0x5A : value;
}

constexpr std::uint32_t kBootSector = 8 * 1024;
constexpr std::uint32_t kBootSectors = 8;
// The eight boot sectors of 8 KiB together take the place of one 64 KiB bank, so one main sector
// fewer than there are banks remains.
constexpr std::uint32_t kMainSectors = cart::kBankCount - 1;

struct Region {
  std::uint32_t sectors;
  std::uint32_t bytes;
};

// The erase regions as the table lists them, and where the boot sectors are.
int table_regions(SectorLayout layout, Region (&regions)[2], std::uint8_t* boot) {
  const Region boot8k{kBootSectors, kBootSector};
  const Region main64k{kMainSectors, cart::kBankSize};
  switch (layout) {
    case SectorLayout::None: return 0;
    case SectorLayout::Uniform:
    // ChipWiderThanTable reports the same table as Uniform; only sector_list() gives it the wider
    // sectors.
    case SectorLayout::ChipWiderThanTable: *boot = 0; regions[0] = {cart::kBankCount, cart::kBankSize}; return 1;
    // Half the banks make 64 x 64 KiB = 4 MiB, while the size word of the same table still says 8
    // MiB.
    case SectorLayout::NoSense: *boot = 0; regions[0] = {cart::kBankCount / 2, cart::kBankSize}; return 1;
    // The boot regions come first here although they lie at the top of the chip; the boot location
    // is what tells a reader of the table to turn the order round.
    case SectorLayout::TopBoot: *boot = chip::kTopBoot; regions[0] = boot8k; regions[1] = main64k; return 2;
    case SectorLayout::TopBootInOrder: *boot = chip::kTopBoot; regions[0] = main64k; regions[1] = boot8k; return 2;
    case SectorLayout::BottomBoot: *boot = chip::kBottomBoot; regions[0] = boot8k; regions[1] = main64k; return 2;
    case SectorLayout::TopBootUnmarked: *boot = 0; regions[0] = boot8k; regions[1] = main64k; return 2;
    case SectorLayout::TableWiderThanChip: *boot = 0; regions[0] = {cart::kBankCount / 2, 2 * cart::kBankSize}; return 1;
  }
  return 0;
}

// The table's words, as a chip of the AMD command set answers them: the erase times of the
// configuration, 8 MiB, and the primary vendor table at word 0x40.
std::uint8_t table_word(const CartridgeConfig& config, std::uint32_t word) {
  const SectorLayout layout = config.sectors;
  constexpr std::uint32_t kVendor = 0x40;
  constexpr char kQry[] = "QRY";
  constexpr char kPri[] = "PRI13";
  Region regions[2] = {};
  std::uint8_t boot = 0;
  const int count = table_regions(layout, regions, &boot);
  if (word >= chip::word::kQry && word < chip::word::kQry + 3) return static_cast<std::uint8_t>(kQry[word - chip::word::kQry]);
  if (word == chip::word::kCommandSet) return 0x02;  // the AMD command set
  if (word == chip::word::kVendorTableAt) return kVendor;
  if (word == chip::word::kTypicalSectorLog2Ms) return config.tableSectorLog2Ms;
  if (word == chip::word::kTypicalChipLog2Ms) return config.tableChipLog2Ms;
  if (word == chip::word::kMostSectorLog2) return config.tableSectorMostLog2;
  if (word == chip::word::kSizeLog2) return 23;
  if (word == chip::word::kRegionCount) return static_cast<std::uint8_t>(count);
  // The bound uses the number of regions listed, so the words of a region that is not there fall
  // through to the final 0x00.
  if (word >= chip::word::kFirstRegion && word < chip::word::kFirstRegion + chip::word::kRegionWords * static_cast<std::uint32_t>(count)) {
    const Region& region = regions[(word - chip::word::kFirstRegion) / chip::word::kRegionWords];
    // CFI stores the sector count less one and the size in units of 256 bytes, each low byte
    // first. For 127 sectors of 64 KiB that is 126 and 256, so the four words read 0x7E, 0x00,
    // 0x00, 0x01.
    std::uint32_t blocksLess1 = region.sectors - 1;
    std::uint32_t units = region.bytes / 256;
    switch ((word - chip::word::kFirstRegion) % chip::word::kRegionWords) {
      case 0: return static_cast<std::uint8_t>(blocksLess1);
      case 1: return static_cast<std::uint8_t>(blocksLess1 >> 8);
      case 2: return static_cast<std::uint8_t>(units);
      default: return static_cast<std::uint8_t>(units >> 8);
    }
  }
  if (word >= kVendor && word < kVendor + 5) return static_cast<std::uint8_t>(kPri[word - kVendor]);
  if (word == kVendor + chip::word::kVendorBoot) return boot;
  return 0x00;
}

}  // namespace

// Lists what an erase really clears, whatever the table claims. The lambda carries the running
// start address from one call to the next, so the order of the add calls is the address order, and
// each layout has to add up to the whole flash.
std::vector<std::pair<std::uint32_t, std::uint32_t>> Cartridge::sector_list() const {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> list;
  bool bottomBoot = config_.sectors == SectorLayout::BottomBoot;
  bool topBoot = config_.sectors == SectorLayout::TopBoot || config_.sectors == SectorLayout::TopBootInOrder ||
                 config_.sectors == SectorLayout::TopBootUnmarked;
  std::uint32_t at = 0;
  auto add = [&](std::uint32_t count, std::uint32_t bytes) {
    for (std::uint32_t i = 0; i < count; ++i, at += bytes) list.push_back({at, bytes});
  };
  if (config_.sectors == SectorLayout::ChipWiderThanTable) {
    add(cart::kBankCount / 2, 2 * cart::kBankSize);
    return list;
  }
  if (bottomBoot) add(kBootSectors, kBootSector);
  add(bottomBoot || topBoot ? kMainSectors : cart::kBankCount, cart::kBankSize);
  if (topBoot) add(kBootSectors, kBootSector);
  return list;
}

// Each table word takes two bytes of the window, the low one first, and its high byte is always 0.
// Offset 0x20, for example, is word 0x10 and offset 0x21 is its empty high half.
std::uint8_t Cartridge::query_byte(std::size_t offset) const {
  return offset % 2 == 0 ? table_word(config_, static_cast<std::uint32_t>(offset / 2)) : 0x00;
}

Cartridge::Cartridge(CartridgeConfig config) : config_(std::move(config)), flash_(cart::kFlashSize) {
  for (std::size_t i = 0; i < flash_.size(); ++i) flash_[i] = old_content(i);
  // Rounds up to whole banks: an image of 100000 bytes takes 2, so it starts at bank 126 and the
  // rest of bank 127 reads erased. An empty image gives 0 banks, which puts the start at the end
  // of the flash and changes nothing.
  const std::size_t imageBanks = (config_.startImage.size() + cart::kBankSize - 1) / cart::kBankSize;
  // An image larger than the chip is left out altogether; without this test the subtraction below
  // would wrap.
  if (imageBanks <= cart::kBankCount) {
    const std::size_t start = (cart::kBankCount - imageBanks) * cart::kBankSize;
    std::fill(flash_.begin() + static_cast<std::ptrdiff_t>(start), flash_.end(), chip::kErased);
    std::copy(config_.startImage.begin(), config_.startImage.end(), flash_.begin() + static_cast<std::ptrdiff_t>(start));
  }
  // The lookups of both lists clamp to size() - 1, which would wrap on an empty list, so each gets
  // at least one entry.
  if (config_.idsPerAttempt.empty()) config_.idsPerAttempt.push_back({0xFF, 0xFF});
  if (config_.eraseBusyReads.empty()) config_.eraseBusyReads.push_back(0);
}

void Cartridge::select_bank(std::uint8_t bank_register, std::uint8_t value) { banks_[bank_register & 3] = value; }

// The range check looks at the value as selected, before the dead lines clear bits of it. With
// deadBankBits 0x40, a selection of 0x45 reaches bank 0x05, while one beyond the last bank is
// refused even if clearing bits would have brought it into range.
bool Cartridge::window_bank(const char* what, std::size_t* bank, std::string* error) const {
  std::uint8_t selected = banks_[protocol::kWindowBankRegister];
  if (selected >= cart::kBankCount) {
    *error = hex(what, selected);
    return false;
  }
  *bank = static_cast<std::uint8_t>(selected & ~config_.deadBankBits);
  return true;
}

bool Cartridge::window_offset(std::uint32_t address, std::size_t count, std::size_t* offset,
                              std::string* error) const {
  // The last byte is checked as well as the first, so an access that begins in the window and runs
  // past its end is refused whole.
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
  constexpr Step kExpected[] = {{kUnlockOffset1, chip::kUnlockData1},
                                {kUnlockOffset2, chip::kUnlockData2},
                                {kUnlockOffset1, 0},
                                {kUnlockOffset1, chip::kUnlockData1},
                                {kUnlockOffset2, chip::kUnlockData2},
                                {kUnlockOffset1, 0}};
  // This comes before the offset check because the last cycle of a sector erase carries an address
  // in the sector to erase, not an unlock offset.
  if (cycle_ == 5 && value == chip::kSectorErase) {
    cycle_ = 0;
    return begin_sector_erase(offset, error);
  }
  // cycle_ indexes the expected steps. The 0 values at steps 2 and 5 are not compared, since any
  // command byte may stand there; only their offset has to match.
  const Step& step = kExpected[cycle_];
  bool commandCycle = cycle_ == 2 || cycle_ == 5;
  if (offset != step.offset || (!commandCycle && value != step.value)) {
    *error = hex("unexpected flash cycle at offset", offset) + hex(" with", value) + hex(" after cycle", static_cast<std::uint32_t>(cycle_));
    // A wrong cycle drops the whole sequence, and the offending write is not tried again as a
    // first unlock cycle: the sender starts over.
    cycle_ = 0;
    return false;
  }
  if (!commandCycle) {
    ++cycle_;
    return true;
  }
  if (cycle_ == 2 && value == chip::kAutoselect) {
    mode_ = Mode::Autoselect;
    ++autoselectEntries_;
    cycle_ = 0;
    return true;
  }
  if (cycle_ == 2 && value == chip::kEraseSetup) {
    // Goes on to the second unlock pair at steps 3 and 4; step 5 then takes either erase command.
    cycle_ = 3;
    return true;
  }
  if (cycle_ == 5 && value == chip::kChipErase) {
    mode_ = Mode::Erasing;
    ++chipErases_;
    // The counter has already gone up, so the first erase uses entry 0. With counts {2, 5} the
    // first erase is busy for 2 reads, the second and all later ones for 5.
    busyReadsLeft_ = config_.eraseBusyReads[std::min(static_cast<std::size_t>(chipErases_ - 1),
                                                     config_.eraseBusyReads.size() - 1)];
    eraseTimed_ = config_.chipEraseUs != 0;
    eraseDoneAtUs_ = nowUs_ + config_.chipEraseUs;
    eraseEndless_ = false;
    eraseStart_ = 0;
    eraseLength_ = flash_.size();
    readsSinceErase_ = 0;
    cycle_ = 0;
    return true;
  }
  *error = hex("unknown flash command", value);
  cycle_ = 0;
  return false;
}

bool Cartridge::begin_sector_erase(std::uint32_t offset, std::string* error) {
  std::size_t bank = 0;
  if (!window_bank("sector erase in bank", &bank, error)) return false;
  // Any address in a sector selects it: with BottomBoot, bank 0 and offset 0x2100 erase the 8 KiB
  // sector that starts at 0x2000.
  std::size_t at = bank * cart::kBankSize + offset;
  for (const auto& sector : sector_list()) {
    if (at < sector.first || at >= sector.first + sector.second) continue;
    mode_ = Mode::Erasing;
    ++sectorErases_;
    eraseStart_ = sector.first;
    eraseLength_ = sector.second;
    eraseTimed_ = config_.sectorEraseUs != 0;
    eraseDoneAtUs_ = nowUs_ + config_.sectorEraseUs;
    busyReadsLeft_ = config_.sectorBusyReads;
    eraseEndless_ = config_.sectorNeverEndsAt != 0 && sectorErases_ == static_cast<int>(config_.sectorNeverEndsAt);
    readsSinceErase_ = 0;
    return true;
  }
  *error = hex("sector erase outside the chip at", static_cast<std::uint32_t>(at));
  return false;
}

// An endless erase outranks a timed one, and that one the read count. In the counted case each
// call uses up one busy read, so it must be asked once per read: a count of 2 gives two busy
// reads, and the third finds the erase done.
bool Cartridge::erase_is_busy() {
  if (eraseEndless_) return true;
  if (eraseTimed_) return nowUs_ < eraseDoneAtUs_;
  if (busyReadsLeft_ == 0) return false;
  --busyReadsLeft_;
  return true;
}

// The bytes turn erased only here, not at the command. Until a read inside the erased range gets
// this far, flash() still shows the old content and the mode stays Erasing, even if the erase time
// has long passed.
void Cartridge::finish_erase() {
  std::fill(flash_.begin() + static_cast<std::ptrdiff_t>(eraseStart_),
            flash_.begin() + static_cast<std::ptrdiff_t>(eraseStart_ + eraseLength_), chip::kErased);
  const std::size_t next = eraseStart_ + eraseLength_;
  // A whole-chip erase or the last sector has no sector after it, so nothing is disturbed then.
  if (config_.sectorEraseDisturbsNext && eraseLength_ < flash_.size() && next < flash_.size()) flash_[next] = 0x00;
  mode_ = Mode::Array;
}

bool Cartridge::bus_write(std::uint32_t address, std::uint16_t data, std::string* error) {
  std::size_t offset = 0;
  if (!window_offset(address, 1, &offset, error)) return false;
  if ((data >> 8) != 0) {
    *error = hex("flash command word with a high byte", data);
    return false;
  }
  std::uint8_t value = static_cast<std::uint8_t>(data);
  // Tested before the reset, so even a reset is refused during an erase.
  if (mode_ == Mode::Erasing) {
    *error = hex("flash cycle while the chip erases:", value);
    return false;
  }
  // Accepted in the middle of an unlock sequence too, which it abandons.
  if (value == chip::kReset) {
    mode_ = Mode::Array;
    cycle_ = 0;
    return true;
  }
  if (mode_ == Mode::Autoselect || mode_ == Mode::Query) {
    *error = hex(mode_ == Mode::Query ? "flash cycle in query mode without a reset:"
                                      : "flash cycle in autoselect mode without a reset:",
                 value);
    return false;
  }
  if (cycle_ == 0 && offset == chip::kQueryOffset && data == chip::kQuery) {
    ++queries_;
    // A chip without a table takes the query without complaint and stays in array mode, so the
    // reads that follow bring plain flash content.
    if (config_.sectors != SectorLayout::None) mode_ = Mode::Query;
    return true;
  }
  return command_cycle(static_cast<std::uint32_t>(offset), value, error);
}

bool Cartridge::read(std::uint32_t address, std::uint8_t* out, std::size_t count, std::string* error) {
  std::size_t offset = 0;
  if (!window_offset(address, count, &offset, error)) return false;
  ++readsSinceErase_;
  if (mode_ == Mode::Erasing) {
    // A read inside what is being erased shows the chip busy until it is done; one elsewhere reads
    // the flash as it is.
    std::size_t bank = 0;
    bool whole = eraseLength_ == flash_.size();
    // A whole-chip erase needs no position, so the bank is not looked up and a read of any bank
    // sees the chip busy.
    std::size_t at = whole || !window_bank("block read from bank", &bank, error) ? 0 : bank * cart::kBankSize + offset;
    bool inside = whole || (at >= eraseStart_ && at < eraseStart_ + eraseLength_);
    if (inside && erase_is_busy()) {
      std::fill(out, out + count, config_.busyValue);
      return true;
    }
    // The mode is Array again after this, so the same read goes on below and already brings the
    // erased bytes.
    if (inside) finish_erase();
  }
  if (mode_ == Mode::Query) {
    for (std::size_t i = 0; i < count; ++i) out[i] = query_byte(offset + i);
    return true;
  }
  if (mode_ == Mode::Autoselect) {
    // Entering autoselect raises the counter, so it is at least 1 in this mode and the index
    // starts at 0.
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
  std::size_t base = bank * cart::kBankSize + offset;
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
  std::size_t base = bank * cart::kBankSize + offset;
  // Programming can only clear bits; setting one takes an erase.
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t at = base + i;
    // Testing the start first keeps the subtraction from wrapping; a stuckLength of 0 makes no
    // byte worn.
    bool worn = at >= config_.stuckFrom && at - config_.stuckFrom < config_.stuckLength;
    // A byte holding 0xF0 that is programmed with 0x3C ends as 0x30. On a worn, erased byte with
    // stuckMask 0x01 the same data leaves 0x3D, as bit 0 stays 1.
    flash_[at] &= static_cast<std::uint8_t>(data[i] | (worn ? config_.stuckMask : 0));
  }
  return true;
}

}  // namespace sim
