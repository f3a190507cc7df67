// The chip's sectors as its CFI table lists them, read from the query's bytes alone.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kMostEraseRegions = 8;
struct EraseRegion {
  std::uint32_t sectors;
  std::uint32_t sectorBytes;
};
struct SectorMap {
  int regionCount = 0;
  EraseRegion regions[kMostEraseRegions] = {};  // in address order, from offset 0 up
  std::uint32_t typicalSectorMs = 0;
  std::uint32_t mostSectorMs = 0;
  std::uint32_t typicalChipMs = 0;  // 0: the table gives none
};
enum class MapFrom { Table, NoTable, NoSense };

// What a chip's table is taken at its word for. The primary vendor table tells where the boot
// sectors are from version 1.bootLocationFromMinor on; an older one's byte there means something
// else, and its regions are read as listed.
struct TableTrust {
  std::uint8_t bootLocationFromMinor = 1;
};

// The map a CFI query's bytes describe (query[2 * word] holds the word's byte), checked: it must
// cover exactly 8 MiB, with no region of 0 bytes. A top-boot chip's table may list its boot
// region first; its regions are put in address order, the small boot sectors at the top.
MapFrom sector_map_from_query(const std::uint8_t* query, std::size_t length, const TableTrust& trust, SectorMap* map);

// The map of regions given in address order (a chip's known layout), checked as a table's is.
MapFrom sector_map_from_layout(const EraseRegion* regions, int count, SectorMap* map);

// The sector that holds a flash offset: its start and size. False past the map.
bool sector_holding(const SectorMap& map, std::uint32_t offset, std::uint32_t* start, std::uint32_t* bytes);

// The sectors that hold any byte from offset from to the top of the chip.
struct SectorSpan {
  std::uint32_t start;  // the first one's
  std::uint32_t count;
  std::uint32_t bytes;
};
SectorSpan sectors_from(const SectorMap& map, std::uint32_t from);
