// The rate the other side of a pseudo-terminal set on its end of the line. Kept apart because the
// kernel's termios2 header and the C library's <termios.h> cannot be included in one file.
#pragma once

#include <cstdint>

namespace sim {

// On a pseudo-terminal master this reads the slave's settings; 0 when they cannot be read.
std::uint32_t line_rate(int fd);

}  // namespace sim
