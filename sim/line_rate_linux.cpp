/*
 * Asks the kernel for a terminal's numeric output rate through a termios2 ioctl.
 */
#include "line_rate_linux.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace sim {

std::uint32_t line_rate(int fd) {
  termios2 settings{};
  if (ioctl(fd, TCGETS2, &settings) != 0) return 0;
  return settings.c_ospeed;
}

}  // namespace sim
