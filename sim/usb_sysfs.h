// The virtual board presented as a USB serial adapter to a tool that reads sysfs: a tree of the
// sysfs layout (class/tty/NAME/device leading under a USB device that holds its IDs, maker,
// product and serial number), for a tool pointed at it in place of /sys.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

struct UsbIdentity {
  std::uint16_t vendorId = 0x0403;
  std::uint16_t productId = 0x6001;
  std::string maker = "FTDI";
  std::string product = "FT232R USB UART";
  std::string serial = "KRW00001";  // "" for an adapter with none
};

// Writes the adapter for the tty named tty_name (the port link's own name, COM3) under root.
// False, with why, when the tree cannot be written.
bool present_as_usb_adapter(const std::string& root, const std::string& tty_name, const UsbIdentity& usb,
                            std::string* error);

// "0403:6001" into the two IDs; false when it is no such pair.
bool parse_usb_ids(const std::string& text, UsbIdentity* usb);

}  // namespace sim
