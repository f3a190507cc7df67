#include "app/port_listing.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "app/messages.h"
#include "app/names.h"
#include "board/connection.h"
#include "platform/console.h"

namespace {

// Every port the list shows, held for the list's one use at a time.
ListedPort listed[kMostListedPorts];

int list_the_ports() { return list_board_ports(listed, kMostListedPorts); }

// The device as people know it: Windows' \\.\COMn is the port's own name.
bool device_is_the_name(const ListedPort& port) {
  const char* device = port.device;
  if (std::strncmp(device, "\\\\.\\", 4) == 0) device += 4;
  return std::strcmp(device, port.name) == 0;
}

void print_usb(const decltype(ListedPort::usb)& usb) {
  platform::print(messages::kListedUsb, usb.vendorId, usb.productId);
  if (usb.maker[0] != '\0') platform::print(messages::kListedUsbText, usb.maker);
  if (usb.product[0] != '\0') platform::print(messages::kListedUsbText, usb.product);
  if (usb.serial[0] != '\0') {
    platform::print(messages::kListedUsbSerial, usb.serial, usb.serial);
  } else {
    platform::print("%s", messages::kListedUsbNoSerial);
  }
}

void print_probe(const PortProbe& probe) {
  if (probe.answered) {
    platform::print(messages::kListedBoard, probe.pcb, pcb_version_name(probe.pcb), probe.firmware);
  } else if (probe.unopenable != nullptr) {
    platform::print(messages::kListedUnopenable, probe.unopenable);
  } else {
    platform::print("%s", messages::kListedNoBoard);
  }
}

void print_listed_port(const ListedPort& port) {
  platform::print("%s", port.name);
  if (!device_is_the_name(port)) platform::print(messages::kListedPortDevice, port.device);
  if (port.alias[0] != '\0') platform::print(messages::kListedPortAlias, port.alias);
  if (port.usb.present) print_usb(port.usb);
  // The names first: a probe that takes a moment does so with the port already shown.
  std::fflush(stdout);
  print_probe(probe_listed_port(port.device));
}

// Serial numbers and the prefix in any case: Windows writes its device IDs in capitals.
bool same_letters(char a, char b) {
  return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
}

bool starts_with(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix) {
    if (*text == '\0' || !same_letters(*text, *prefix)) return false;
  }
  return true;
}

bool is_usb_name(const char* named) { return named != nullptr && starts_with(named, messages::kUsbSerialPrefix); }

bool has_serial(const ListedPort& port, const char* serial) {
  return port.usb.present && port.usb.serial[0] != '\0' && starts_with(port.usb.serial, serial) &&
         std::strlen(port.usb.serial) == std::strlen(serial);
}

// "A50285BI on COM3, 85736323 on COM5": the adapters with a serial number, those with the serial
// wanted alone when only_matching.
void describe_serials(int count, const char* serial, bool only_matching, char* out, std::size_t capacity) {
  std::size_t used = 0;
  out[0] = '\0';
  for (int i = 0; i < count && used < capacity; ++i) {
    const ListedPort& port = listed[i];
    if (!port.usb.present || port.usb.serial[0] == '\0' || (only_matching && !has_serial(port, serial))) continue;
    if (used > 0) used += static_cast<std::size_t>(std::snprintf(out + used, capacity - used, "%s", messages::kUsbSerialJoint));
    if (used >= capacity) break;
    used += static_cast<std::size_t>(
        std::snprintf(out + used, capacity - used, messages::kUsbSerialFoundOne, port.usb.serial, port.name));
  }
}

// The one device with the serial number named; its path lives as long as the program.
char namedDevice[sizeof listed[0].device];

}  // namespace

Ending list_ports() {
  const int count = list_the_ports();
  if (count == 0) {
    platform::print("%s", messages::kNoPortsFound);
    return Ending::Shown;
  }
  platform::print("%s", messages::kPortsHeader);
  bool anySerial = false;
  for (int i = 0; i < count; ++i) {
    print_listed_port(listed[i]);
    anySerial = anySerial || (listed[i].usb.present && listed[i].usb.serial[0] != '\0');
  }
  if (anySerial) platform::print("%s", messages::kListedUsbHint);
  return Ending::Shown;
}

Outcome name_port_by_usb_serial(BoardLink* link) {
  const NamedPort named = board_named_port(*link);
  if (!is_usb_name(named.text)) return kGoOn;
  const char* serial = named.text + std::strlen(messages::kUsbSerialPrefix);
  const int count = list_the_ports();
  int matches = 0;
  const ListedPort* match = nullptr;
  for (int i = 0; i < count; ++i) {
    if (!has_serial(listed[i], serial)) continue;
    ++matches;
    match = &listed[i];
  }
  if (matches == 1) {
    std::snprintf(namedDevice, sizeof namedDevice, "%s", match->device);
    link->serial.named = namedDevice;
    return kGoOn;
  }
  char found[1024];
  describe_serials(count, serial, matches > 1, found, sizeof found);
  if (matches > 1) {
    platform::print(messages::kUsbSerialTwice, matches, serial, named.source, found);
  } else if (found[0] != '\0') {
    char said[sizeof found + 16];
    std::snprintf(said, sizeof said, messages::kUsbSerialsFound, found);
    platform::print(messages::kUsbSerialNotFound, serial, named.source, said);
  } else {
    platform::print(messages::kUsbSerialNotFound, serial, named.source, messages::kUsbSerialNoneFound);
  }
  return {Ending::Stopped};
}
