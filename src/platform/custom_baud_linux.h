// Arbitrary line rates on Linux. Kept apart because the kernel's termios2 header and the C
// library's <termios.h> cannot be included in one file.
#pragma once

#include <cstdint>

namespace platform::linux_rate {

// Sets both directions of the line to rate baud, whatever the rate; false if the device refuses.
bool set_rate(int fd, std::uint32_t rate);

// Reads back the output rate in force; false if it cannot be read.
bool get_rate(int fd, std::uint32_t* rate);

}  // namespace platform::linux_rate
