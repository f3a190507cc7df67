// Pauses and the monotonic clock on POSIX systems.
#include <cerrno>

#include <time.h>

#include "clock.h"

namespace platform {

// Pauses run on nanosleep and the clock on CLOCK_MONOTONIC; a pause of 1500 ms becomes 1 s and
// 500000000 ns.
void sleep_us(std::uint64_t us) {
  timespec left{static_cast<time_t>(us / 1000000), static_cast<long>((us % 1000000) * 1000)};
  // nanosleep stores the unslept remainder in left, so a signal resumes the wait instead of
  // restarting it.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void sleep_ms(std::uint16_t ms) { sleep_us(static_cast<std::uint64_t>(ms) * 1000); }

std::uint64_t monotonic_us() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

}  // namespace platform
