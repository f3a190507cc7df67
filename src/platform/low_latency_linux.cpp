// The low-latency flag of a Linux serial driver, through TIOCGSERIAL and TIOCSSERIAL.
#include "low_latency_linux.h"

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

}  // namespace platform::linux_latency
