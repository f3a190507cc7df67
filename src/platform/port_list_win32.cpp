// The serial ports on Windows: every COMn the system has a device for, with the adapter the
// Ports device class tells of it (its hardware ID, maker and instance ID).
#include <cstdio>
#include <cstring>

#include <windows.h>
#include <setupapi.h>

#include "port_list.h"

namespace platform {
namespace {

// The Ports (COM & LPT) device class.
constexpr GUID kPortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
// The COM numbers asked about; ports of USB adapters are often numbered past 30.
constexpr int kMostComNumber = 256;

void to_utf8(const wchar_t* text, char* out, std::size_t capacity) {
  if (capacity == 0) return;
  int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, out, static_cast<int>(capacity), nullptr, nullptr);
  if (length <= 0) out[0] = '\0';
  out[capacity - 1] = '\0';
}

bool device_property(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property, char* out, std::size_t capacity) {
  wchar_t text[512] = {};
  if (SetupDiGetDeviceRegistryPropertyW(set, device, property, nullptr, reinterpret_cast<BYTE*>(text),
                                        sizeof text - sizeof(wchar_t), nullptr) == 0) {
    out[0] = '\0';
    return false;
  }
  to_utf8(text, out, capacity);
  return true;
}

// The COM name the device's own key gives it ("COM31"); false for a printer port or none.
bool port_name_of(HDEVINFO set, SP_DEVINFO_DATA* device, char* out, std::size_t capacity) {
  HKEY key = SetupDiOpenDevRegKey(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (key == INVALID_HANDLE_VALUE) return false;
  wchar_t name[64] = {};
  DWORD size = sizeof name - sizeof(wchar_t);
  DWORD type = 0;
  const bool read = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size) ==
                        ERROR_SUCCESS &&
                    type == REG_SZ;
  RegCloseKey(key);
  if (!read) return false;
  to_utf8(name, out, capacity);
  return std::strncmp(out, "COM", 3) == 0;
}

int com_number(const char* name) {
  int number = 0;
  char rest = 0;
  return std::sscanf(name, "COM%d%c", &number, &rest) == 1 ? number : 0;
}

// What the Ports class says of the port COMn, where it has a device for it.
void describe_from_class(int number, ListedPort* port) {
  HDEVINFO set = SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device) != 0; ++i) {
    char name[64];
    if (!port_name_of(set, &device, name, sizeof name) || com_number(name) != number) continue;
    char hardwareId[512];
    wchar_t instance[512] = {};
    char instanceId[512] = {};
    if (SetupDiGetDeviceInstanceIdW(set, &device, instance, 511, nullptr) != 0) {
      to_utf8(instance, instanceId, sizeof instanceId);
    }
    if (device_property(set, &device, SPDRP_HARDWAREID, hardwareId, sizeof hardwareId) &&
        usb_ids_in(hardwareId, &port->usb.vendorId, &port->usb.productId)) {
      port->usb.present = true;
      device_property(set, &device, SPDRP_MFG, port->usb.maker, sizeof port->usb.maker);
      // The device's description ("USB Serial Port"), else the name Device Manager shows.
      if (!device_property(set, &device, SPDRP_DEVICEDESC, port->usb.product, sizeof port->usb.product)) {
        device_property(set, &device, SPDRP_FRIENDLYNAME, port->usb.product, sizeof port->usb.product);
      }
      usb_serial_in(instanceId, port->usb.serial, sizeof port->usb.serial);
    }
    break;
  }
  SetupDiDestroyDeviceInfoList(set);
}

}  // namespace

int list_serial_ports(ListedPort* ports, int capacity) {
  int count = 0;
  int leftOut = 0;
  for (int number = 1; number <= kMostComNumber; ++number) {
    char name[16];
    char target[1024];
    std::snprintf(name, sizeof name, "COM%d", number);
    // A DOS device name for each port the system has: a query of one name, so no list is cut short.
    if (QueryDosDeviceA(name, target, sizeof target) == 0) continue;
    if (count >= capacity) {
      ++leftOut;
      continue;
    }
    ListedPort& port = ports[count];
    port = ListedPort{};
    std::snprintf(port.name, sizeof port.name, "%s", name);
    std::snprintf(port.device, sizeof port.device, "\\\\.\\%s", name);
    describe_from_class(number, &port);
    ++count;
  }
  return count + leftOut;
}

}  // namespace platform
