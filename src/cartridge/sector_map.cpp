// The CFI table's erase regions and times, and the sectors they make.
#include "cartridge/sector_map.h"

#include "board/protocol.h"
#include "cartridge/cfi.h"
#include "cartridge/geometry.h"

namespace {

// The table's byte is the low half of each 16-bit word, so the odd bytes are skipped: word 0x10 is
// query[0x20].
std::uint32_t word_at(const std::uint8_t* query, std::uint32_t word) { return query[2 * word]; }

// Low byte first: words holding 0x00 and 0x01 make 0x0100, or 256.
std::uint32_t two_words_at(const std::uint8_t* query, std::uint32_t word) {
  return word_at(query, word) | word_at(query, word + 1) << 8;
}

// The length is tested before each character is read, since word may come from the chip's own
// answer and point past the buffer.
bool has_text(const std::uint8_t* query, std::size_t length, std::uint32_t word, const char* text) {
  for (std::uint32_t i = 0; text[i] != '\0'; ++i) {
    if (2 * (word + i) >= length || word_at(query, word + i) != static_cast<std::uint8_t>(text[i])) return false;
  }
  return true;
}

// The boot sectors' place from the primary vendor table; 0 when the table has none, or is of a
// version that does not tell it.
std::uint8_t boot_location(const std::uint8_t* query, std::size_t length, const TableTrust& trust) {
  const std::uint32_t vendor = two_words_at(query, cfi::kVendorTable);
  const std::uint32_t at = vendor + cfi::kVendorBootLocation;
  // The vendor table's place is whatever the chip answered, so both its text and the boot byte
  // must lie inside the buffer before anything more is read.
  if (!has_text(query, length, vendor, "PRI") || 2 * at >= length) return 0;
  const std::uint32_t major = word_at(query, vendor + cfi::kVendorMajorVersion);
  const std::uint32_t minor = word_at(query, vendor + cfi::kVendorMinorVersion);
  // Version numbers are ASCII digits: with bootLocationFromMinor 1, version 1.0 gives 0 here and
  // 1.1 is read.
  const std::uint32_t leastMinor = '0' + trust.bootLocationFromMinor;
  const bool tells = major > '1' || (major == '1' && minor >= leastMinor);
  return tells ? static_cast<std::uint8_t>(word_at(query, at)) : 0;
}

void reverse_regions(SectorMap* map) {
  for (int i = 0, j = map->regionCount - 1; i < j; ++i, --j) {
    EraseRegion kept = map->regions[i];
    map->regions[i] = map->regions[j];
    map->regions[j] = kept;
  }
}

// Times are powers of two, and 0 stands for a time not given or out of range. A typical exponent
// of 10 is 1024 ms; the longest is a factor on it, so an exponent of 3 there gives 8192 ms, and
// without a typical time there is no longest one.
void read_erase_times(const std::uint8_t* query, SectorMap* map) {
  const std::uint32_t typicalLog2 = word_at(query, cfi::kTypicalBlockEraseLog2Ms);
  const std::uint32_t mostLog2 = word_at(query, cfi::kMaxBlockEraseLog2);
  const std::uint32_t chipLog2 = word_at(query, cfi::kTypicalChipEraseLog2Ms);
  map->typicalSectorMs = typicalLog2 != 0 && typicalLog2 < cfi::kTypicalSectorLog2Limit ? 1u << typicalLog2 : 0;
  map->mostSectorMs =
      map->typicalSectorMs != 0 && mostLog2 < cfi::kMostSectorFactorLog2Limit ? map->typicalSectorMs << mostLog2 : 0;
  map->typicalChipMs = chipLog2 != 0 && chipLog2 < cfi::kTypicalChipLog2Limit ? 1u << chipLog2 : 0;
}

// Clears the map first, times included. When only the total is wrong the regions stay filled in,
// so callers must go by the result and not by regionCount.
MapFrom checked_regions(const EraseRegion* regions, std::uint32_t count, SectorMap* map) {
  *map = SectorMap{};
  if (count == 0 || count > kMostEraseRegions) return MapFrom::NoSense;
  // 64 bits, so that an oversized table cannot wrap round to the flash's size and pass.
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    // sector_holding divides by the sector size, so a 0 must never get into a map.
    if (regions[i].sectorBytes == 0) return MapFrom::NoSense;
    map->regions[i] = regions[i];
    total += static_cast<std::uint64_t>(regions[i].sectors) * regions[i].sectorBytes;
  }
  map->regionCount = static_cast<int>(count);
  return total == cart::kFlashSize ? MapFrom::Table : MapFrom::NoSense;
}

}  // namespace

MapFrom sector_map_from_query(const std::uint8_t* query, std::size_t length, const TableTrust& trust,
                              SectorMap* map) {
  if (!has_text(query, length, cfi::kSignature, "QRY")) return MapFrom::NoTable;
  const std::uint32_t count = word_at(query, cfi::kRegionCount);
  // Tested before the loop, which would otherwise write past listed or read past the query.
  if (count > kMostEraseRegions || 2 * (cfi::kRegions + cfi::kWordsPerRegion * count) > length) {
    *map = SectorMap{};
    return MapFrom::NoSense;
  }
  EraseRegion listed[kMostEraseRegions] = {};
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t at = cfi::kRegions + cfi::kWordsPerRegion * i;
    // The table holds the sector count less one and the size in units of 256 bytes: 127 and 256
    // mean 128 sectors of 64 KiB, exactly 8 MiB.
    listed[i] = {two_words_at(query, at) + 1, two_words_at(query, at + 2) * 256};
  }
  const MapFrom from = checked_regions(listed, count, map);
  if (from != MapFrom::Table) return from;
  // A top-boot chip's small sectors are at the top, where its table may list them first.
  const bool bootRegionFirst = map->regions[0].sectorBytes < map->regions[count - 1].sectorBytes;
  // Reversed only when the first region's sectors are the smaller, so a table already in address
  // order is left alone.
  if (boot_location(query, length, trust) == cfi::kTopBoot && bootRegionFirst) reverse_regions(map);
  read_erase_times(query, map);
  return MapFrom::Table;
}

MapFrom sector_map_from_layout(const EraseRegion* regions, int count, SectorMap* map) {
  // A negative count must be caught before the cast to unsigned below.
  if (count <= 0) {
    *map = SectorMap{};
    return MapFrom::NoTable;
  }
  return checked_regions(regions, static_cast<std::uint32_t>(count), map);
}

bool sector_holding(const SectorMap& map, std::uint32_t offset, std::uint32_t* start, std::uint32_t* bytes) {
  std::uint32_t regionStart = 0;
  for (int i = 0; i < map.regionCount; ++i) {
    const EraseRegion& region = map.regions[i];
    // With 127 sectors of 64 KiB and then 8 of 8 KiB, offset 0x7F3000 falls in the second region,
    // which starts at 0x7F0000; 0x3000 / 0x2000 is 1, so its sector starts at 0x7F2000.
    std::uint64_t regionEnd = regionStart + static_cast<std::uint64_t>(region.sectors) * region.sectorBytes;
    if (offset < regionEnd) {
      *start = regionStart + (offset - regionStart) / region.sectorBytes * region.sectorBytes;
      *bytes = region.sectorBytes;
      return true;
    }
    regionStart = static_cast<std::uint32_t>(regionEnd);
  }
  return false;
}

SectorSpan sectors_from(const SectorMap& map, std::uint32_t from) {
  SectorSpan span{from, 0, 0};
  std::uint32_t start = 0;
  std::uint32_t bytes = 0;
  if (!sector_holding(map, from, &start, &bytes)) return span;
  // Kept now, as the loop overwrites start. It can lie below from, when from is inside a sector.
  span.start = start;
  // Steps from sector to sector until sector_holding fails at the map's end: from 0x7F3000 in that
  // same layout, 7 sectors and 56 KiB.
  for (std::uint32_t offset = start; sector_holding(map, offset, &start, &bytes); offset = start + bytes) {
    ++span.count;
    span.bytes += bytes;
  }
  return span;
}
