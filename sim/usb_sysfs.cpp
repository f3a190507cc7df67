/*
 * Builds a small directory tree that stands for one USB serial adapter and reads the ID pair that
 * such an adapter is given. Directories come first, then the attribute files in them, then the
 * link from the class entry to the tty's own device, since each step needs the one before. The
 * first step that fails ends the work with false, and what was already made stays on disk.
 */
#include "usb_sysfs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace sim {
namespace {

// Makes each level in turn, cutting the path at every slash and at its end: "a/b" makes "a", then
// "a/b". Starting at 1 keeps a leading slash from giving an empty name. A level that exists is
// accepted, so several adapters can share devices/usb1.
bool make_dirs(const std::string& path, std::string* error) {
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
      *error = "cannot make " + part + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

bool write_attribute(const std::string& dir, const char* name, const std::string& value, std::string* error) {
  const std::string path = dir + "/" + name;
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    *error = "cannot write " + path;
    return false;
  }
  std::fprintf(file, "%s\n", value.c_str());
  return std::fclose(file) == 0;
}

// Pads to four lowercase digits: 0x403 becomes "0403".
std::string hex4(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", value);
  return text;
}

}  // namespace

bool present_as_usb_adapter(const std::string& root, const std::string& tty_name, const UsbIdentity& usb,
                            std::string* error) {
  // A USB device of its own for each adapter: devices/usb1/1-NAME, its interface, and the tty.
  const std::string usbDevice = "devices/usb1/1-" + tty_name;
  const std::string ttyDevice = usbDevice + "/1-" + tty_name + ":1.0/" + tty_name;
  const std::string classEntry = root + "/class/tty/" + tty_name;
  if (!make_dirs(root + "/" + ttyDevice, error) || !make_dirs(classEntry, error)) return false;
  const std::string dir = root + "/" + usbDevice;
  if (!write_attribute(dir, "idVendor", hex4(usb.vendorId), error) ||
      !write_attribute(dir, "idProduct", hex4(usb.productId), error) ||
      !write_attribute(dir, "manufacturer", usb.maker, error) || !write_attribute(dir, "product", usb.product, error)) {
    return false;
  }
  // An adapter without a serial number gets no file at all, rather than an empty one.
  if (!usb.serial.empty() && !write_attribute(dir, "serial", usb.serial, error)) return false;
  // The port's own device, as an FTDI driver's: its latency timer, 16 ms as adapters come.
  if (!write_attribute(root + "/" + ttyDevice, "latency_timer", "16", error)) return false;
  // The target is relative to class/tty/NAME, three levels below root, so it does not depend on
  // where root lies. An old link is removed first because symlink does not replace one.
  const std::string link = classEntry + "/device";
  ::unlink(link.c_str());
  if (::symlink(("../../../" + ttyDevice).c_str(), link.c_str()) != 0) {
    *error = "cannot link " + link + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool parse_usb_ids(const std::string& text, UsbIdentity* usb) {
  unsigned vendor = 0;
  unsigned product = 0;
  char rest = 0;
  // The %c catches anything left over: "0403:6001" converts two items, "0403:60010" three, "0403"
  // one. Only two passes, and otherwise usb is left untouched.
  if (std::sscanf(text.c_str(), "%4x:%4x%c", &vendor, &product, &rest) != 2) return false;
  usb->vendorId = static_cast<std::uint16_t>(vendor);
  usb->productId = static_cast<std::uint16_t>(product);
  return true;
}

}  // namespace sim
