#include <gtest/gtest.h>

#include "cartridge/chips.h"

namespace {

// Either byte alone accepts a chip; the bytes between and after are never looked at.
TEST(ChipTableTest, AMakerOrADeviceCodeAloneIsEnough) {
  struct Case {
    std::uint8_t maker;
    std::uint8_t device;
    bool accepted;
  };
  const Case cases[] = {
      {0xC2, 0xA8, true}, {0xC2, 0x00, true}, {0x01, 0x7E, true},  {0x20, 0xA8, true},
      {0x00, 0x7E, true}, {0x20, 0x22, false}, {0xFF, 0xFF, false}, {0x00, 0x00, false},
      {0xA8, 0xC2, false},  // each code at the other's place
  };
  for (const Case& c : cases) {
    const std::uint8_t id[kFlashIdLength] = {c.maker, 0xC2, c.device, 0x01, 0xA8, 0x7E, 0xC2, 0x01};
    EXPECT_EQ(flash_id_accepted(id), c.accepted) << int(c.maker) << " " << int(c.device);
  }
}

TEST(ChipTableTest, EveryAcceptedCodeHasItsName) {
  for (const ChipCode& maker : kAcceptedMakers) EXPECT_STREQ(chip_maker_name(maker.code), maker.name);
  for (const ChipCode& device : kAcceptedDevices) EXPECT_STREQ(chip_device_name(device.code), device.name);
  EXPECT_EQ(chip_maker_name(0x20), nullptr);
  EXPECT_EQ(chip_device_name(0x22), nullptr);
}

// The chip erase's limit is what its poll allows: 400 readings of a pause and three command
// pauses each, the bound a sector table's times are held to.
TEST(ChipTableTest, TheChipEraseLimitIsFourHundredPolls) {
  EXPECT_EQ(chip_times::kChipEraseLimitMs, 400u * (500u + 3u * 5u));
}

}  // namespace
