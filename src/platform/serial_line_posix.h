// The line settings of a POSIX serial device.
#pragma once

#include "serial.h"

namespace platform {

// Sets the device raw at the line's rate, data bits, parity and stop bits, with the modem lines
// the line asks for; *observed is what the device then reports.
ConfigFailure apply_line(int fd, const LineSettings& line, LineSettings* observed);

}  // namespace platform
