/*
 * Builds CFI query bytes in memory and checks the sector map the cartridge code derives from them,
 * with no board involved. Each query goes through sector_map_from_query, and the resulting map is
 * then either walked sector by sector or asked which sectors lie from an offset to the top of
 * flash. A last test feeds region lists straight to sector_map_from_layout and expects the same
 * kinds of verdict. A map is looked into only after its result was MapFrom::Table.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "board/protocol.h"
#include "cartridge/cfi.h"
#include "cartridge/geometry.h"
#include "cartridge/sector_map.h"

namespace {

// The sector map, from CFI query bytes made here (word w's byte at offset 2w).
struct TableRegion {
  // At least 1, since the query stores this count minus one.
  std::uint32_t sectors;
  // The size of one sector, not of the region; the query stores it in units of 256 bytes.
  std::uint32_t bytes;
};

// Regions are written in the order given, so a case can list the boot region first whatever the
// boot byte says.
std::vector<std::uint8_t> query_of(const std::vector<TableRegion>& regions, std::uint8_t boot, bool signed_qry = true,
                                   const char* vendor_version = "13") {
  std::vector<std::uint8_t> query(2 * cfi::kQueryWords, 0x00);
  auto word = [&](std::uint32_t w, std::uint32_t value) { query[2 * w] = static_cast<std::uint8_t>(value); };
  if (signed_qry) word(0x10, 'Q'), word(0x11, 'R'), word(0x12, 'Y');
  // Points to the vendor table, whose "PRI" mark is written at word 0x40 below.
  word(0x15, 0x40);
  // Times are powers of two: 2^10 ms for a sector, 2^16 ms for the chip, and a longest sector
  // erase of 2^4 times the typical one.
  word(0x21, 10), word(0x22, 16), word(0x25, 4);
  word(0x2C, static_cast<std::uint32_t>(regions.size()));
  for (std::size_t i = 0; i < regions.size(); ++i) {
    // Four words a region: a fifth region would reach word 0x40, where the vendor table starts.
    std::uint32_t at = 0x2D + 4 * static_cast<std::uint32_t>(i);
    // Both values go low byte first: 127 sectors of 65536 bytes become 126 (0x7E, 0x00) and 256
    // (0x00, 0x01).
    word(at, (regions[i].sectors - 1) & 0xFF), word(at + 1, (regions[i].sectors - 1) >> 8);
    word(at + 2, (regions[i].bytes / 256) & 0xFF), word(at + 3, (regions[i].bytes / 256) >> 8);
  }
  word(0x40, 'P'), word(0x41, 'R'), word(0x42, 'I'), word(0x4F, boot);
  word(0x43, static_cast<std::uint8_t>(vendor_version[0])), word(0x44, static_cast<std::uint8_t>(vendor_version[1]));
  return query;
}

// Each sector's start and size, bottom up.
std::vector<std::pair<std::uint32_t, std::uint32_t>> sectors_of(const SectorMap& map) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> list;
  std::uint32_t start = 0;
  std::uint32_t bytes = 0;
  // Steps to the end of the sector just found until no sector holds the offset, so each sector
  // must be larger than 0 bytes.
  for (std::uint32_t offset = 0; sector_holding(map, offset, &start, &bytes); offset = start + bytes) {
    list.push_back({start, bytes});
  }
  return list;
}

// With kMain64k this makes exactly 8 MiB: 8 * 8 KiB is one bank, and 127 more follow.
constexpr TableRegion kBoot8k{8, 8192};
constexpr TableRegion kMain64k{127, 65536};

struct MapCase {
  const char* name;
  std::vector<TableRegion> regions;
  std::uint8_t boot;
  bool signedQry;
  MapFrom from;
  std::uint32_t topSectorBytes;     // the last sector's size, where the footer lives
  std::uint32_t bottomSectorBytes;  // the first one's
  const char* vendorVersion = "13";
};

TEST(SectorMapTest, TheTableGivesTheSectorsInAddressOrderOrIsRefused) {
  const MapCase cases[] = {
      {"uniform", {{128, 65536}}, 0, true, MapFrom::Table, 65536, 65536},
      {"top boot, boot region listed first", {kBoot8k, kMain64k}, 3, true, MapFrom::Table, 8192, 65536},
      {"top boot, in address order", {kMain64k, kBoot8k}, 3, true, MapFrom::Table, 8192, 65536},
      {"bottom boot", {kBoot8k, kMain64k}, 2, true, MapFrom::Table, 65536, 8192},
      // Version 1.0 has no boot location: the byte there is not read as one.
      {"top boot listed first, vendor table 1.0", {kBoot8k, kMain64k}, 3, true, MapFrom::Table, 65536, 8192, "10"},
      {"top boot listed first, vendor table 1.1", {kBoot8k, kMain64k}, 3, true, MapFrom::Table, 8192, 65536, "11"},
      {"no signature", {{128, 65536}}, 0, false, MapFrom::NoTable, 0, 0},
      {"4 MiB in all", {{64, 65536}}, 0, true, MapFrom::NoSense, 0, 0},
      {"16 MiB in all", {{256, 65536}}, 0, true, MapFrom::NoSense, 0, 0},
      {"a region of 0 bytes", {{128, 65536}, {8, 0}}, 0, true, MapFrom::NoSense, 0, 0},
      {"no regions", {}, 0, true, MapFrom::NoSense, 0, 0},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> query = query_of(c.regions, c.boot, c.signedQry, c.vendorVersion);
    SectorMap map;
    ASSERT_EQ(sector_map_from_query(query.data(), query.size(), TableTrust{}, &map), c.from);
    // A refused table gives no map to walk, so the sizes in those cases are placeholders.
    if (c.from != MapFrom::Table) continue;
    auto sectors = sectors_of(map);
    // front() and back() below need at least one sector.
    ASSERT_FALSE(sectors.empty());
    EXPECT_EQ(sectors.front().first, 0u);
    EXPECT_EQ(sectors.back().first + sectors.back().second, cart::kFlashSize) << "the map covers 8 MiB";
    EXPECT_EQ(sectors.back().second, c.topSectorBytes);
    EXPECT_EQ(sectors.front().second, c.bottomSectorBytes);
    EXPECT_EQ(map.typicalSectorMs, 1024u);
    EXPECT_EQ(map.mostSectorMs, 16384u);
    EXPECT_EQ(map.typicalChipMs, 65536u);
  }
}

TEST(SectorMapTest, TheSectorsUnderAnImageStartAtTheSectorHoldingItsFirstByte) {
  // The two boot queries list the same regions in the same order; the boot byte alone decides
  // which end gets the small sectors.
  const std::vector<std::uint8_t> topBoot = query_of({kBoot8k, kMain64k}, 3);
  const std::vector<std::uint8_t> bottomBoot = query_of({kBoot8k, kMain64k}, 2);
  const std::vector<std::uint8_t> bigSectors = query_of({{64, 131072}}, 0);
  struct Case {
    const std::vector<std::uint8_t>* query;
    std::uint32_t from;
    SectorSpan span;
  };
  // From bank 124 a top-boot chip has three 64 KiB sectors and eight of 8 KiB, 11 in 4 banks; a
  // bottom-boot chip has just four.
  const Case cases[] = {
      {&topBoot, 127 * 65536u, {127 * 65536u, 8, 65536}},
      {&topBoot, 124 * 65536u, {124 * 65536u, 3 + 8, 4 * 65536}},
      {&bottomBoot, 124 * 65536u, {124 * 65536u, 4, 4 * 65536}},
      {&bottomBoot, 0, {0, 8 + 127, cart::kFlashSize}},
      // A sector larger than a bank takes the bank below the image with it.
      {&bigSectors, 125 * 65536u, {124 * 65536u, 2, 4 * 65536}},
  };
  for (const Case& c : cases) {
    SectorMap map;
    ASSERT_EQ(sector_map_from_query(c.query->data(), c.query->size(), TableTrust{}, &map), MapFrom::Table);
    SectorSpan span = sectors_from(map, c.from);
    EXPECT_EQ(span.start, c.span.start) << c.from;
    EXPECT_EQ(span.count, c.span.count) << c.from;
    EXPECT_EQ(span.bytes, c.span.bytes) << c.from;
  }
}

// A chip's known layout, for when it answers no table, is checked as a table is.
TEST(SectorMapTest, AKnownLayoutMustCoverTheChip) {
  struct Case {
    EraseRegion regions[2];
    // How many entries of regions count; the rest of the array is zero.
    int count;
    MapFrom from;
  };
  // The fourth layout adds up to 8 MiB and is still refused, for its region of 0-byte sectors.
  const Case cases[] = {
      {{{8, 8192}, {127, 65536}}, 2, MapFrom::Table},
      {{{128, 65536}}, 1, MapFrom::Table},
      {{{64, 65536}}, 1, MapFrom::NoSense},
      {{{8, 0}, {128, 65536}}, 2, MapFrom::NoSense},
      {{}, 0, MapFrom::NoTable},
  };
  for (const Case& c : cases) {
    SectorMap map;
    EXPECT_EQ(sector_map_from_layout(c.regions, c.count, &map), c.from);
  }
}

}  // namespace
