// The trace of the serial line (--trace FILE): every byte the tool sends and receives, with the
// time and the rate, one line per exchange, in the layout of the virtual board's log:
//   TIME-US RATE sent|received|discarded HEX...
// The lines collect in a fixed buffer, written out when it fills, at the end of the run, and by
// the interrupt handler, which may flush it at any moment.
#pragma once

#include <cstdint>

// False when the file cannot be written.
bool trace_begin(const char* path);
void trace_exchange(const char* what, std::uint32_t rate, const std::uint8_t* bytes, int count);
// Writes out what is collected; safe in an interrupt handler.
void trace_flush();
