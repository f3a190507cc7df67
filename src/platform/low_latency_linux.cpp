// The low-latency flag of a Linux serial driver, through TIOCGSERIAL and TIOCSSERIAL.
#include "low_latency_linux.h"

#include "path_posix.h"
#include "sysfs_linux.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <linux/serial.h>
#include <unistd.h>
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

namespace {

bool timer_file_of(const char* tty, char* out, std::size_t capacity) {
  int length = std::snprintf(out, capacity, "%s/class/tty/%s/device/latency_timer", sysfs_root(), tty);
  return length > 0 && static_cast<std::size_t>(length) < capacity && access(out, F_OK) == 0;
}

}  // namespace

bool latency_timer_file(const char* device, char* out, std::size_t capacity) {
  if (timer_file_of(last_component(device), out, capacity)) return true;
  char resolved[PATH_MAX];
  return realpath(device, resolved) != nullptr && timer_file_of(last_component(resolved), out, capacity);
}

}  // namespace platform::linux_latency
