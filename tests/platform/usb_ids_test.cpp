// The adapter's IDs and serial number as Windows device IDs hold them.
#include <gtest/gtest.h>

#include "platform/port_list.h"

namespace {

// Runs a table of Windows device ID strings through usb_ids_in and usb_serial_in, which are
// checked separately because either can find its part without the other.
struct IdCase {
  const char* id;
  bool found;
  std::uint16_t vendor;
  std::uint16_t product;
  const char* serial;
};

// In the FTDIBUS form the serial loses its last letter: A50285BIA gives A50285BI. VID_04G3 is no
// hex number, yet the serial X is still read; PID_60 is too short to count.
const IdCase kIds[] = {
    {"USB\\VID_2341&PID_0043\\85736323838351F0E1F1", true, 0x2341, 0x0043, "85736323838351F0E1F1"},
    {"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", true, 0x0403, 0x6001, "A50285BI"},
    {"usb\\vid_10c4&pid_ea60\\0001", true, 0x10C4, 0xEA60, "0001"},
    // A number the system made up for an adapter with no serial number of its own.
    {"USB\\VID_1A86&PID_7523\\5&2B5A7D0&0&3", true, 0x1A86, 0x7523, ""},
    {"USB\\VID_0403&PID_6001&REV_0600", true, 0x0403, 0x6001, ""},
    {"ACPI\\PNP0501\\1", false, 0, 0, ""},
    {"USB\\VID_04G3&PID_6001\\X", false, 0, 0, "X"},
    {"FTDIBUS\\VID_0403+PID_6001+\\0000", true, 0x0403, 0x6001, ""},
    {"USB\\VID_0403&PID_60", false, 0, 0, ""},
};

TEST(UsbIdsTest, TheIdsAndTheSerialNumberOfAWindowsDevice) {
  for (const IdCase& c : kIds) {
    SCOPED_TRACE(c.id);
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    ASSERT_EQ(platform::usb_ids_in(c.id, &vendor, &product), c.found);
    if (c.found) {
      EXPECT_EQ(vendor, c.vendor);
      EXPECT_EQ(product, c.product);
    }
    // Filled beforehand, so an ID without a serial passes only if the call writes an empty string.
    char serial[32] = "stale";
    platform::usb_serial_in(c.id, serial, sizeof serial);
    EXPECT_STREQ(serial, c.serial);
  }
}

TEST(UsbIdsTest, ASerialNumberLongerThanTheRoomIsCut) {
  // Room for four characters and the terminator.
  char serial[5];
  platform::usb_serial_in("USB\\VID_2341&PID_0043\\85736323838351F0E1F1", serial, sizeof serial);
  EXPECT_STREQ(serial, "8573");
}

}  // namespace
