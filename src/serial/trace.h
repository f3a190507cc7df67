// The trace of the serial line (--trace FILE): every byte the tool sends and receives, with the
// time and the rate, one line per exchange, in the layout of the virtual board's log:
//   TIME-US RATE sent|received|discarded HEX...
// The lines collect in a fixed buffer, written out when it fills, and put in place under the
// file's name at the end of the run or by the interrupt handler, which may end it at any moment.
#pragma once

#include <cstdint>

// False when the file cannot be written.
bool trace_begin(const char* path);
void trace_exchange(const char* what, std::uint32_t rate, const std::uint8_t* bytes, int count);
// Writes out what is collected and puts the file in place, once; safe in an interrupt handler.
void trace_end();
