// The termios2 rate setting and read-back on Linux.
#include "custom_baud_linux.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace platform::linux_rate {

// Both functions go through termios2, where BOTHER makes the kernel take the rate from the numeric
// speed fields.
bool set_rate(int fd, std::uint32_t rate) {
  termios2 settings{};
  if (ioctl(fd, TCGETS2, &settings) != 0) return false;
  // The input rate has its own copy of the CBAUD bits, IBSHIFT higher; both are cleared before
  // BOTHER goes in.
  settings.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  settings.c_ispeed = rate;
  settings.c_ospeed = rate;
  return ioctl(fd, TCSETS2, &settings) == 0;
}

bool get_rate(int fd, std::uint32_t* rate) {
  termios2 settings{};
  if (ioctl(fd, TCGETS2, &settings) != 0) return false;
  *rate = settings.c_ospeed;
  return true;
}

}  // namespace platform::linux_rate
