// The line settings of a Windows serial port.
#pragma once

#include <windows.h>

#include "serial.h"

namespace platform {

// The line in a DCB's terms, raw for every byte value; false for settings it cannot hold.
bool fill_dcb(const LineSettings& line, DCB* dcb);
// What a DCB read back says of the line, its rate taken from what was asked.
LineSettings line_of(const DCB& dcb, const LineSettings& wanted);
bool dcb_matches(const LineSettings& line, const DCB& dcb);
// Reads that return at once with what has arrived; reads that wait up to ms for one byte.
bool reads_return_at_once(HANDLE handle);
bool reads_wait_up_to(HANDLE handle, DWORD ms);

}  // namespace platform
