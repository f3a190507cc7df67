#include <gtest/gtest.h>

#include "app/endings.h"

namespace {

// Every ending has a row of its own: one missing would end the run as the row of None does,
// quietly and with status 0.
TEST(EndingsTest, EveryEndingHasItsOwnRow) {
  for (int value = 0; value <= static_cast<int>(Ending::TraceUnwritable); ++value) {
    const auto ending = static_cast<Ending>(value);
    EXPECT_EQ(ending_row(ending).ending, ending) << value;
  }
}

// A run reported done has status 0 and the done LED; every failure of the cartridge's work has
// status 1 and the error LED, and a cartridge that was read back is powered down.
TEST(EndingsTest, OnlyWhatWasDoneEndsWithZero) {
  struct Case {
    Ending ending;
    int status;
    CartridgeLight led;
    bool powerDown;
    bool keepsFile;
  };
  const Case cases[] = {
      {Ending::Completed, 0, CartridgeLight::Done, true, true},
      {Ending::WriteFailed, 1, CartridgeLight::Error, false, false},
      {Ending::WriteFailedPoweredDown, 1, CartridgeLight::Error, true, false},
      {Ending::ReadBackFailed, 1, CartridgeLight::Error, true, false},
      {Ending::Stopped, 1, CartridgeLight::None, false, false},
      {Ending::TalliedWithFailures, 1, CartridgeLight::None, false, false},
      {Ending::Refused, 2, CartridgeLight::None, false, false},
  };
  for (const Case& c : cases) {
    const EndingRow& row = ending_row(c.ending);
    EXPECT_EQ(row.status, c.status) << static_cast<int>(c.ending);
    EXPECT_EQ(row.led, c.led) << static_cast<int>(c.ending);
    EXPECT_EQ(row.powerDown, c.powerDown) << static_cast<int>(c.ending);
    EXPECT_EQ(row.keepsFile, c.keepsFile) << static_cast<int>(c.ending);
  }
}

}  // namespace
