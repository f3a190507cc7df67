#include "app/port_listing.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "app/json_document.h"
#include "app/messages.h"
#include "app/names.h"
#include "board/connection.h"
#include "platform/port_list.h"
#include "platform/console.h"

namespace {

// Every port the list shows, held for the list's one use at a time.
ListedPort listed[platform::kMostListedPorts];

// The ports listed, and how many the list had no room for.
struct Listing {
  int count;
  int leftOut;
};

Listing list_the_ports() {
  const int known = list_board_ports(listed, platform::kMostListedPorts);
  return known > platform::kMostListedPorts ? Listing{platform::kMostListedPorts, known - platform::kMostListedPorts} : Listing{known, 0};
}

// A line is at most 79 columns, so that an 80-column console never wraps it.
constexpr std::size_t kLineColumns = 79;
// The room a USB string (its maker, its product) takes at most on the adapter's line.
constexpr std::size_t kUsbTextColumns = 24;

// The device as people know it: Windows' \\.\COMn is the port's own name.
bool device_is_the_name(const ListedPort& port) {
  const char* device = port.device;
  if (std::strncmp(device, "\\\\.\\", 4) == 0) device += 4;
  return std::strcmp(device, port.name) == 0;
}

bool has_a_serial(const ListedPort& port) { return port.usb.present && port.usb.serial[0] != '\0'; }

bool has_serial(const ListedPort& port, const char* serial);

// Another port listed whose adapter has this one's serial number, or nullptr.
const ListedPort* sharing_serial(const Listing& listing, const ListedPort& port) {
  for (int i = 0; i < listing.count; ++i) {
    if (&listed[i] != &port && has_serial(listed[i], port.usb.serial)) return &listed[i];
  }
  return nullptr;
}

void print_usb(const Listing& listing, const ListedPort& port) {
  const auto& usb = port.usb;
  // A device's strings are outside input: shown escaped, and cut only between characters.
  char maker[sizeof usb.maker * 4];
  char product[sizeof usb.product * 4];
  shown_text(usb.maker, kUsbTextColumns, maker, sizeof maker);
  const std::size_t lead = std::strlen(port.name) + std::strlen("  USB 0000:0000, ") + std::strlen(maker) + 2;
  shown_text(usb.product, lead < kLineColumns ? kLineColumns - lead : 0, product, sizeof product);
  platform::print(messages::kListedUsb, port.name, usb.vendorId, usb.productId);
  if (maker[0] != '\0') platform::print(messages::kListedUsbText, maker);
  if (product[0] != '\0') platform::print(messages::kListedUsbText, product);
  platform::print("\n");
  if (!has_a_serial(port)) {
    platform::print(messages::kListedUsbNoSerial, port.name);
    return;
  }
  char serial[sizeof usb.serial * 4];
  shown_text(usb.serial, sizeof usb.serial, serial, sizeof serial);
  const ListedPort* other = sharing_serial(listing, port);
  if (other != nullptr) {
    platform::print(messages::kListedUsbSerialShared, port.name, serial, other->name, port.name);
  } else {
    platform::print(messages::kListedUsbSerial, port.name, serial, serial);
  }
}

void print_probe(const char* name, const PortProbe& probe) {
  if (probe.answered) {
    platform::print(messages::kListedBoard, name, probe.pcb, shown_model_name(probe.board.modelName), probe.firmware);
  } else if (probe.unopenable != nullptr) {
    platform::print(messages::kListedUnopenable, name, probe.unopenable);
  } else {
    platform::print(messages::kListedNoBoard, name);
  }
}

void print_listed_port(const Listing& listing, const ListedPort& port) {
  if (!device_is_the_name(port)) platform::print(messages::kListedPortDevice, port.name, port.device);
  if (port.alias[0] != '\0') platform::print(messages::kListedPortAlias, port.name, port.alias);
  if (port.usb.present) print_usb(listing, port);
  // The names first: a probe that takes a moment does so with the port already shown.
  std::fflush(stdout);
  print_probe(port.name, probe_listed_port(port.device));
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
    if (!has_a_serial(port) || (only_matching && !has_serial(port, serial))) continue;
    if (used > 0) used += static_cast<std::size_t>(std::snprintf(out + used, capacity - used, "%s", messages::kUsbSerialJoint));
    if (used >= capacity) break;
    used += static_cast<std::size_t>(
        std::snprintf(out + used, capacity - used, messages::kUsbSerialFoundOne, port.usb.serial, port.name));
  }
}

// The one device with the serial number named, its name and how it was found; they live as long
// as the program.
char namedDevice[sizeof listed[0].device];
char namedName[sizeof listed[0].name];
char foundBy[sizeof listed[0].usb.serial + 64];

nlohmann::json usb_json(const platform::UsbAdapter& usb) {
  if (!usb.present) return nullptr;
  return {{"vendorId", hex_text(usb.vendorId, 4)},
          {"productId", hex_text(usb.productId, 4)},
          {"maker", text_or_null(usb.maker)},
          {"product", text_or_null(usb.product)},
          {"serial", text_or_null(usb.serial)}};
}

nlohmann::json probe_json(const PortProbe& probe) {
  if (probe.answered) {
    return {{"result", "board"},
            {"pcb", probe.pcb},
            {"pcbName", text_or_null(probe.board.modelName)},
            {"firmware", probe.firmware}};
  }
  if (probe.unopenable != nullptr) return {{"result", "unopenable"}, {"reason", probe.unopenable}};
  return {{"result", "no board"}};
}

nlohmann::json port_json(const ListedPort& port) {
  nlohmann::json otherNames = nlohmann::json::array();
  if (port.alias[0] != '\0') otherNames.push_back(port.alias);
  return {{"name", port.name},
          {"device", port.device},
          {"otherNames", otherNames},
          {"usb", usb_json(port.usb)},
          {"probe", probe_json(probe_listed_port(port.device))}};
}

}  // namespace

Ending list_ports_json() {
  const Listing listing = list_the_ports();
  nlohmann::json ports = nlohmann::json::array();
  for (int i = 0; i < listing.count; ++i) ports.push_back(port_json(listed[i]));
  // The document holds the ports alone; those the list had no room for are told beside it.
  if (listing.leftOut > 0) platform::print_error(messages::kListedLeftOut, listing.leftOut, platform::kMostListedPorts);
  return print_json(ports) ? Ending::Shown : Ending::InfoFailed;
}

Ending list_ports() {
  const Listing listing = list_the_ports();
  if (listing.count == 0) {
    platform::print("%s", messages::kNoPortsFound);
    return Ending::Shown;
  }
  platform::print("%s", messages::kPortsHeader);
  bool anySerial = false;
  for (int i = 0; i < listing.count; ++i) {
    print_listed_port(listing, listed[i]);
    anySerial = anySerial || has_a_serial(listed[i]);
  }
  if (listing.leftOut > 0) platform::print(messages::kListedLeftOut, listing.leftOut, platform::kMostListedPorts);
  if (anySerial) platform::print("%s", messages::kListedUsbHint);
  return Ending::Shown;
}

Outcome name_port_by_usb_serial(BoardLink* link) {
  const NamedPort named = board_named_port(*link);
  if (!is_usb_name(named.text)) return kGoOn;
  const char* serial = named.text + std::strlen(messages::kUsbSerialPrefix);
  const int count = list_the_ports().count;
  int matches = 0;
  const ListedPort* match = nullptr;
  for (int i = 0; i < count; ++i) {
    if (!has_serial(listed[i], serial)) continue;
    ++matches;
    match = &listed[i];
  }
  if (matches == 1) {
    std::snprintf(namedDevice, sizeof namedDevice, "%s", match->device);
    std::snprintf(namedName, sizeof namedName, "%s", match->name);
    std::snprintf(foundBy, sizeof foundBy, messages::kFoundBySerial, match->usb.serial);
    link->serial.named = namedDevice;
    link->namedAs = namedName;
    link->namedBy = foundBy;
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
