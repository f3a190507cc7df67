// The command channel: one send primitive, one wait primitive, and over them the commands,
// queries, block reads and data frames the board takes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/link.h"

// The pause after a one-character command, and the one callers add after a number command or a
// frame where the board needs it.
constexpr std::uint16_t kCommandPauseMs = 5;
// The board's settling time after the WonderSwan set-up command, the flash command sequences and
// the first bank select of the programming.
constexpr std::uint16_t kSettlePauseMs = 250;
// A block read takes the bytes in chunks of this many; so do the looks that throw input away.
constexpr int kReadChunk = 64;
// A 64-byte block read can bring up to 127 bytes when stale input is waiting: room for them all.
constexpr int kBlockBufferSize = 128;

// Sends one unit (a command, a number command or a frame) in one write and waits until it has
// left, with the interrupt held off meanwhile. Every byte the tool sends to the board goes
// through here. A unit of no bytes writes nothing and still drains; nothing is written to a port
// that has gone.
void com_send_unit(const BoardLink& link, const std::uint8_t* bytes, int length);

// ---- The one wait on the board's port.
enum class PortWait { Bytes, Idle, Gone };

// How long a wait may stay quiet, counted in nominal empty polls (see RS232_WaitIdle), and how
// it spends the quiet: sleeping in the kernel until input comes (pauseMs 0), or in fixed pauses.
// Bytes that come do not give the quiet back, so a caller that waits for more than one chunk
// keeps one Quiet for them all.
struct Quiet {
  std::uint32_t limitPolls;
  std::uint16_t pauseMs;
  std::uint32_t spentPolls = 0;
};

// Bytes that have arrived (up to size of them, their count in *count), or Idle once the quiet has
// passed its limit with none, or Gone as soon as the port has gone away.
PortWait com_wait_bytes(const BoardLink& link, Quiet* quiet, std::uint8_t* buffer, int size, int* count);

// What has arrived already, up to size bytes, without waiting; 0 when nothing has.
int com_take_waiting(const BoardLink& link, std::uint8_t* buffer, int size);
// Drops every byte that has arrived and not been read.
void com_discard_input(const BoardLink& link);
// Reads and drops what is waiting now; whether an acknowledge was among it.
bool com_discard_waiting_ack(const BoardLink& link);

// ---- Commands and queries.
void set_mode(const BoardLink& link, std::uint8_t command);
void set_number(const BoardLink& link, std::uint32_t number, std::uint8_t command);
// The bytes a number command of this number takes on the line: the letter, its hex digits, the
// closing zero.
constexpr int number_command_length(std::uint32_t number) {
  int digits = 1;
  while (number >>= 4) ++digits;
  return 1 + digits + 1;
}
// The board's one-byte answer; 0 when none comes.
std::uint8_t request_value(const BoardLink& link, std::uint8_t command);

// ---- Block reads.
enum class BlockStatus {
  Whole,    // exactly the count wanted
  Surplus,  // more than the count: stale or doubled input came with it
  Short,    // fewer, and then quiet
  Gone,     // the port went away
};
struct BlockRead {
  BlockStatus status;
  std::int32_t count;  // every byte that came, also those past the room
  // The longest wait between two pieces of the answer: a link that splits its answers (as USB
  // serial adapters deliver 64 bytes) shows here.
  std::uint32_t longestGapUs = 0;
  // From the start of the wait to the last piece: how long the answer took to come.
  std::uint64_t tookUs = 0;
};

// Gathers count bytes into buffer (at most capacity stored, from offset 0), or gives up after
// about 200 ms of quiet.
BlockRead com_read_bytes(const BoardLink& link, std::uint8_t* buffer, int capacity, std::int32_t count);
// Unlike set_mode, no 5 ms pause: the next command may follow the stop at once.
void com_read_stop(const BoardLink& link);

// ---- Data frames.
constexpr int kMostFrameData = 1024;
// One frame: the command byte and count data bytes, in one unit.
void com_write_frame(const BoardLink& link, std::uint8_t command, const std::uint8_t* data, int count);

enum class AckWait { Acknowledged, TimedOut, Gone };
constexpr std::uint16_t kAckWaitMs = 2000;
// Waits for the board's acknowledge, passing over any other byte, for about quiet_ms of quiet.
AckWait com_wait_for_ack(const BoardLink& link, std::uint16_t quiet_ms);

// Whether nothing comes within quiet_us; what does come is dropped.
bool com_line_stays_quiet(const BoardLink& link, std::uint32_t quiet_us);

// Reads and drops whatever comes until the line has been quiet for quiet_ms; false when it has
// not been by limit_ms (a board that keeps talking) or the port went away.
bool com_drain_until_quiet(const BoardLink& link, std::uint16_t quiet_ms, std::uint32_t limit_ms);
