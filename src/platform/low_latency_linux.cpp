// The low-latency flag of a Linux serial driver, through TIOCGSERIAL and TIOCSSERIAL.
#include "low_latency_linux.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <linux/serial.h>
#include <sys/ioctl.h>

namespace platform::linux_latency {

bool request_low_latency(int fd) {
  // The flag is unsigned in the header, the field a plain int.
  constexpr int kLowLatency = static_cast<int>(ASYNC_LOW_LATENCY);
  serial_struct settings{};
  if (ioctl(fd, TIOCGSERIAL, &settings) != 0) return false;
  if ((settings.flags & kLowLatency) != 0) return true;
  settings.flags |= kLowLatency;
  return ioctl(fd, TIOCSSERIAL, &settings) == 0;
}

bool latency_timer_file(const char* device, char* out, std::size_t capacity) {
  char resolved[PATH_MAX];
  const char* name = realpath(device, resolved) != nullptr ? resolved : device;
  const char* slash = std::strrchr(name, '/');
  const char* base = slash != nullptr ? slash + 1 : name;
  int length = std::snprintf(out, capacity, "/sys/class/tty/%s/device/latency_timer", base);
  return length > 0 && static_cast<std::size_t>(length) < capacity;
}

}  // namespace platform::linux_latency
