// The serial ports the system knows, for a person choosing among them: each one's name, the
// device the tool opens, another name it goes by, and the USB adapter behind it where there is
// one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

struct UsbAdapter {
  bool present = false;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  char maker[96] = {};
  char product[96] = {};
  char serial[96] = {};  // "" when the adapter has none
};

struct ListedPort {
  char name[64] = {};      // as people know it: COM31, /dev/ttyUSB0
  char device[512] = {};   // what the tool opens for it
  char alias[512] = {};    // another name it goes by (/dev/serial/by-id/...), or ""
  UsbAdapter usb;
};

// The room a list has. Windows numbers its ports up to COM256, so a list there is never cut; on
// Linux, ports past this many are counted and left out.
constexpr int kMostListedPorts = 256;

// Fills ports with the serial ports the system knows, at most capacity of them, in the order of
// their names; returns how many it knows, those that did not fit included. Opens none of them.
// With KORVANE_PORT_DIR set, the ports are that directory's COMn links, as the port table has it.
// On Linux the adapters are read from sysfs (/sys, or $KORVANE_SYSFS: a tree of the same layout,
// for tests).
int list_serial_ports(ListedPort* ports, int capacity);

// From a Windows device's hardware or instance ID: the adapter's vendor and product IDs
// (USB\VID_0403&PID_6001..., FTDIBUS\VID_0403+PID_6001+...); false when it names none.
bool usb_ids_in(const char* id, std::uint16_t* vendor_id, std::uint16_t* product_id);
// The adapter's serial number in a Windows device instance ID: the last part of
// USB\VID_2341&PID_0043\85736323838351F0E1F1, or the FTDI bus driver's A50285BI of
// FTDIBUS\VID_0403+PID_6001+A50285BIA\0000 (the driver adds the channel's letter). "" when the ID
// holds none (a number the system made up has an '&' in it).
void usb_serial_in(const char* instance_id, char* out, std::size_t capacity);

}  // namespace platform
