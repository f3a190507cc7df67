// Pauses and the monotonic clock on Windows.
#include <windows.h>

#include "clock.h"

namespace platform {

void sleep_ms(std::uint16_t ms) { Sleep(ms); }

// Windows sleeps in whole milliseconds; a shorter wait still yields once.
void sleep_us(std::uint64_t us) { Sleep(static_cast<DWORD>((us + 999) / 1000)); }

std::uint64_t monotonic_us() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return static_cast<std::uint64_t>(now.QuadPart / frequency.QuadPart * 1000000 +
                                    now.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart);
}

}  // namespace platform
