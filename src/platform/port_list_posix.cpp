// The serial ports on POSIX systems: the port table's devices that exist, and on Linux every
// other USB serial tty that sysfs shows, each with the USB device above it.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "path_posix.h"
#include "port_list.h"
#include "serial.h"
#include "sysfs_linux.h"

namespace platform {
namespace {

constexpr const char* kPortDirVariable = "KORVANE_PORT_DIR";
constexpr const char* kById = "/dev/serial/by-id";
// The COM numbers looked for in the port table's directory.
constexpr int kMostComNumber = 256;
// A tty's device lies a few levels below its USB device: the interface, the port.
constexpr int kMostLevelsUp = 6;

bool fits(int length, std::size_t capacity) { return length > 0 && static_cast<std::size_t>(length) < capacity; }

bool exists(const char* path) {
  struct stat status {};
  return lstat(path, &status) == 0;
}

// One line of a sysfs attribute, without its line end; "" when there is none.
void read_attribute(const char* dir, const char* name, char* out, std::size_t capacity) {
  out[0] = '\0';
  char path[PATH_MAX];
  if (!fits(std::snprintf(path, sizeof path, "%s/%s", dir, name), sizeof path)) return;
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return;
  if (std::fgets(out, static_cast<int>(capacity), file) == nullptr) out[0] = '\0';
  std::fclose(file);
  out[std::strcspn(out, "\r\n")] = '\0';
}

bool hex_attribute(const char* dir, const char* name, std::uint16_t* value) {
  char text[16];
  read_attribute(dir, name, text, sizeof text);
  char* end = nullptr;
  unsigned long parsed = std::strtoul(text, &end, 16);
  if (text[0] == '\0' || *end != '\0' || parsed > 0xFFFF) return false;
  *value = static_cast<std::uint16_t>(parsed);
  return true;
}

// The USB device above the tty of this name: from its class entry's device, up to the first
// directory that holds a vendor ID, within the sysfs tree.
bool find_usb_device(const char* tty, UsbAdapter* usb) {
  char root[PATH_MAX];
  char link[PATH_MAX];
  char dir[PATH_MAX];
  if (realpath(sysfs_root(), root) == nullptr) return false;
  if (!fits(std::snprintf(link, sizeof link, "%s/class/tty/%s/device", root, tty), sizeof link)) return false;
  if (realpath(link, dir) == nullptr) return false;
  const std::size_t rootLength = std::strlen(root);
  for (int level = 0; level < kMostLevelsUp; ++level) {
    if (std::strncmp(dir, root, rootLength) != 0 || std::strlen(dir) <= rootLength) return false;
    if (hex_attribute(dir, "idVendor", &usb->vendorId) && hex_attribute(dir, "idProduct", &usb->productId)) {
      read_attribute(dir, "manufacturer", usb->maker, sizeof usb->maker);
      read_attribute(dir, "product", usb->product, sizeof usb->product);
      read_attribute(dir, "serial", usb->serial, sizeof usb->serial);
      usb->present = true;
      return true;
    }
    char* slash = std::strrchr(dir, '/');
    if (slash == nullptr) return false;
    *slash = '\0';
  }
  return false;
}

// The adapter of a listed port: by the name it is listed under, else by the device it leads to.
void describe_usb(ListedPort* port) {
  if (find_usb_device(last_component(port->device), &port->usb)) return;
  char resolved[PATH_MAX];
  if (realpath(port->device, resolved) != nullptr) find_usb_device(last_component(resolved), &port->usb);
}

// The /dev/serial/by-id name that leads to the same device, which stays the same whatever the
// socket.
void find_alias(ListedPort* port) {
  char wanted[PATH_MAX];
  if (realpath(port->device, wanted) == nullptr) return;
  DIR* dir = opendir(kById);
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    char path[PATH_MAX];
    char target[PATH_MAX];
    if (!fits(std::snprintf(path, sizeof path, "%s/%s", kById, entry->d_name), sizeof path)) continue;
    if (realpath(path, target) != nullptr && std::strcmp(target, wanted) == 0 && std::strlen(path) < sizeof port->alias) {
      std::memcpy(port->alias, path, std::strlen(path) + 1);
      break;
    }
  }
  closedir(dir);
}

// A port that does not fit is counted in left_out.
void add_port(ListedPort* ports, int capacity, int* count, int* left_out, const char* name, const char* device) {
  if (*count >= capacity) {
    ++*left_out;
    return;
  }
  ListedPort& port = ports[*count];
  port = ListedPort{};
  if (!fits(std::snprintf(port.name, sizeof port.name, "%s", name), sizeof port.name) ||
      !fits(std::snprintf(port.device, sizeof port.device, "%s", device), sizeof port.device)) {
    return;
  }
  describe_usb(&port);
  find_alias(&port);
  ++*count;
}

bool already_listed(const ListedPort* ports, int count, const char* device) {
  for (int i = 0; i < count; ++i) {
    if (std::strcmp(ports[i].device, device) == 0) return true;
  }
  return false;
}

// The USB serial ttys sysfs knows beyond the port table (ttyUSB15 and on), in the order of
// their names.
void add_other_usb_ttys(ListedPort* ports, int capacity, int* count, int* left_out) {
  char classDir[PATH_MAX];
  if (!fits(std::snprintf(classDir, sizeof classDir, "%s/class/tty", sysfs_root()), sizeof classDir)) return;
  const int tableEnd = *count;
  DIR* dir = opendir(classDir);
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    const bool usbTty = std::strncmp(entry->d_name, "ttyUSB", 6) == 0 || std::strncmp(entry->d_name, "ttyACM", 6) == 0;
    char device[PATH_MAX];
    if (!usbTty || !fits(std::snprintf(device, sizeof device, "/dev/%s", entry->d_name), sizeof device)) continue;
    if (already_listed(ports, *count, device) || !exists(device)) continue;
    add_port(ports, capacity, count, left_out, device, device);
  }
  closedir(dir);
  // In name order, with ttyUSB15 before ttyUSB100.
  for (int i = tableEnd + 1; i < *count; ++i) {
    for (int j = i; j > tableEnd; --j) {
      const std::size_t a = std::strlen(ports[j - 1].name);
      const std::size_t b = std::strlen(ports[j].name);
      if (a < b || (a == b && std::strcmp(ports[j - 1].name, ports[j].name) <= 0)) break;
      ListedPort swap = ports[j];
      ports[j] = ports[j - 1];
      ports[j - 1] = swap;
    }
  }
}

}  // namespace

int list_serial_ports(ListedPort* ports, int capacity) {
  int count = 0;
  int leftOut = 0;
  const char* dir = std::getenv(kPortDirVariable);
  if (dir != nullptr) {
    for (int number = 1; number <= kMostComNumber; ++number) {
      char name[16];
      char device[PATH_MAX];
      std::snprintf(name, sizeof name, "COM%d", number);
      if (!fits(std::snprintf(device, sizeof device, "%s/%s", dir, name), sizeof device) || !exists(device)) continue;
      add_port(ports, capacity, &count, &leftOut, name, device);
    }
    return count + leftOut;
  }
  for (int index = 0; index < kPortCount; ++index) {
    char device[PATH_MAX];
    if (!port_device_name(index, nullptr, device, sizeof device) || !exists(device)) continue;
    add_port(ports, capacity, &count, &leftOut, device, device);
  }
#ifdef __linux__
  add_other_usb_ttys(ports, capacity, &count, &leftOut);
#endif
  return count + leftOut;
}

}  // namespace platform
