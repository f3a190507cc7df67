#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cartridge/chips.h"

namespace {

const Chip* row_of(std::uint8_t maker, std::uint8_t device) {
  const std::uint8_t id[kFlashIdLength] = {maker, 0xC2, device, 0x01, 0xA8, 0x7E, 0xC2, 0x01};
  return chip_for_id(id);
}

// Either byte alone accepts a chip, and its row is the first that shares it; the pair takes its
// own row; the bytes between and after are never looked at.
TEST(ChipTableTest, APairTakesItsRowAndAMakerOrADeviceCodeAloneIsEnough) {
  struct Case {
    std::uint8_t maker;
    std::uint8_t device;
    const char* row;  // the row's name; nullptr: not accepted
  };
  const Case cases[] = {
      {0xC2, 0xA8, "MX29LV320"}, {0x01, 0x7E, "MirrorBit"}, {0xC2, 0x7E, "MX29LV320"}, {0x01, 0xA8, "MX29LV320"},
      {0xC2, 0x00, "MX29LV320"}, {0x20, 0xA8, "MX29LV320"}, {0x00, 0x7E, "MirrorBit"}, {0x01, 0x22, "MirrorBit"},
      {0x20, 0x22, nullptr},     {0xFF, 0xFF, nullptr},     {0x00, 0x00, nullptr},
      {0xA8, 0xC2, nullptr},  // each code at the other's place
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int{c.maker} << " " << int{c.device});
    const Chip* chip = row_of(c.maker, c.device);
    if (c.row == nullptr) {
      EXPECT_EQ(chip, nullptr);
      continue;
    }
    ASSERT_NE(chip, nullptr);
    EXPECT_NE(std::string(chip->name).find(c.row), std::string::npos) << chip->name;
  }
}

// Every row is whole: its own pair, names, times a poll can keep, and a layout that describes
// the chip where it has one.
TEST(ChipTableTest, EveryRowIsWholeAndTheOnlyOneOfItsPair) {
  for (const Chip& chip : kChips) {
    SCOPED_TRACE(chip.name);
    EXPECT_EQ(row_of(chip.maker, chip.device), &chip);
    EXPECT_GT(std::strlen(chip.makerName), 0u);
    EXPECT_GT(std::strlen(chip.name), 0u);
    EXPECT_GT(chip.times.eraseBusyPauseMs, 0u);
    EXPECT_GT(chip.times.sectorPollPauseMs, 0u);
    EXPECT_GT(chip.times.unstatedSectorMs, 0u);
    EXPECT_GE(chip.trust.bootLocationFromMinor, 1u) << "a 1.0 vendor table tells no boot location";
    if (chip.withoutTable.regionCount != 0) {
      SectorMap map;
      EXPECT_EQ(sector_map_from_layout(chip.withoutTable.regions, chip.withoutTable.regionCount, &map),
                MapFrom::Table);
    }
  }
}

// The chip erase's limit is what its poll allows: 400 readings of a pause and three command
// pauses each, the bound a sector table's times are held to.
TEST(ChipTableTest, TheChipEraseLimitIsFourHundredPolls) {
  EXPECT_EQ(chip_erase_limit_ms(kStandardTimes), 400u * (500u + 3u * 5u));
}

}  // namespace
