// The trace of the serial line (--trace FILE): every byte the tool sends and receives, with the
// time and the rate, one line per exchange, in the layout of the virtual board's log:
//   TIME-US RATE sent|received|discarded HEX...
// Its first line says what it is, so that a later trace replaces only an earlier one.
// The lines collect in a fixed buffer, written out when it fills, and put in place under the
// file's name at the end of the run or by the interrupt handler, which may end it at any moment.
#pragma once

#include <cstdint>

constexpr const char kTraceFirstLine[] = "# ws-flasher line trace: TIME-US RATE sent|received|discarded HEX...\n";

// False when the file cannot be written.
bool trace_begin(const char* path);
void trace_exchange(const char* what, std::uint32_t rate, const std::uint8_t* bytes, int count);

// How a trace ended: put in place; dropped with nothing in it (no port was ever used), the earlier
// file left as it was; or dropped because its writes failed, the earlier file left as it was.
enum class TraceEnd { None, Written, Empty, Unwritten };
// Writes out what is collected and puts the file in place, once; safe in an interrupt handler.
TraceEnd trace_end();

// Whether the file at path begins with a trace's first line.
bool is_a_trace(const char* path);
