// Time as the tool sees it: pauses and a clock that only moves forward, one file per OS.
#pragma once

#include <cstdint>

namespace platform {

void sleep_ms(std::uint16_t ms);

// The same, to the microsecond, for waits inside the platform layer.
void sleep_us(std::uint64_t us);

// A clock that only moves forward, in microseconds from an arbitrary start.
std::uint64_t monotonic_us();

}  // namespace platform
