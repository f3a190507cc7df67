// A fake platform for in-process tests: serial ports that a virtual board or a script answers on,
// a record of every byte and pause, and a virtual clock, so that no test touches a real device
// or waits out the protocol's long pauses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board.h"
#include "platform/clock.h"
#include "platform/port_list.h"
#include "platform/serial.h"

namespace fake {

struct Event {
  enum class Kind { Open, Configure, Write, Drain, Discard, Close, Sleep };
  Kind kind;
  int port;  // index 0..29; -1 for a sleep
  std::uint64_t timeUs;
  std::vector<std::uint8_t> bytes;  // Write: the bytes of that one write
  std::string text;                 // Configure: the line, as settings_text gives it
  std::uint64_t durationUs;         // Sleep
};

// No devices, the clock at 0, nothing recorded.
void reset();

// A device at port index, answered by board (which the caller keeps alive).
void add_board(int index, sim::Board* board);
// A device at port index on which only scripted bytes arrive.
void add_device(int index);
// Bytes that arrive on port index at virtual time at_us, readable as one chunk.
void arrive(int index, std::uint64_t at_us, std::vector<std::uint8_t> bytes);
// Makes every open of port index fail, for the given reason.
void refuse_open(int index, platform::OpenFailure why);
// Makes every configure of port index fail at the given stage. At Mismatch the port reads back
// as kMismatchedLine.
constexpr platform::LineSettings kMismatchedLine{115200, 7, platform::Parity::Even, 2, true, true};
void fail_configure(int index, platform::ConfigFailure failure);

// Each write to port index returns once the line has carried it (10 bits a byte at the port's
// rate), and the board takes it then; otherwise writes take no time.
void carry_writes_at_line_rate(int index);

// The driver of port index takes the request for low latency (by default none does, as on a
// pseudo-terminal).
void take_low_latency(int index);

// The USB adapter the port list shows for port index.
void set_usb(int index, const platform::UsbAdapter& usb);

// The device at port index goes away, as an unplugged board does: reads bring nothing, writes
// fail, and the port reports itself gone.
void unplug(int index);

// "baud=1000000 data=8 parity=n stop=1 dtr=on rts=on"
std::string settings_text(const platform::LineSettings& line);

std::uint64_t now_us();
const std::vector<Event>& events();
// Every byte written to port index, in order.
std::vector<std::uint8_t> written(int index);
// The writes to port index, one entry per write.
std::vector<std::vector<std::uint8_t>> writes(int index);
// Whether port index is open now.
bool is_open(int index);

}  // namespace fake
