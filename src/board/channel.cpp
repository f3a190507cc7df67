// The command channel: the send primitive, the wait primitive, and the commands, queries, block
// reads and data frames over them.
#include "board/channel.h"

#include <cstring>

#include "board/interrupt_guard.h"
#include "board/link.h"
#include "board/models.h"
#include "board/protocol.h"
#include "platform/clock.h"
#include "serial/rs232.h"

namespace {

// A query looks 25 times for its answer, 10 ms apart.
constexpr std::uint16_t kQueryPollPauseMs = 10;
// At 100 polls to the millisecond a look costs 1000, so the 25th brings the total to 25000, just
// over this limit of 24999. Without the - 1 a 26th look would be needed.
constexpr std::uint32_t kQueryQuietPolls = 25u * kQueryPollPauseMs * 100u - 1u;
// Limits counted in empty polls; see RS232_WaitIdle for what an empty poll costs.
constexpr std::uint32_t kBlockReadIdleLimit = 19999;
constexpr std::uint32_t kPollsPerMs = 1000 / kRs232EmptyPollCostUs;
constexpr std::uint16_t kLedArrayStopPauseMs = 1;

// The command letter, the number in lower-case hex without leading zeros, and the closing 0x00.
constexpr int kMostNumberUnit = 1 + protocol::kMostNumberDigits + 1;

// Digits come out lowest first and are then copied in reverse: 0x1f40 gives the command, "1f40"
// and the end byte, 6 in all. The do loop makes zero send one "0". The number must fit in
// kMostNumberDigits.
int number_unit(std::uint32_t number, std::uint8_t command, std::uint8_t (&unit)[kMostNumberUnit]) {
  char digits[protocol::kMostNumberDigits];
  int count = 0;
  do {
    digits[count++] = "0123456789abcdef"[number & 0xF];
    number >>= 4;
  } while (number != 0);
  int length = 0;
  unit[length++] = command;
  while (count > 0) unit[length++] = static_cast<std::uint8_t>(digits[--count]);
  unit[length++] = protocol::kNumberEnd;
  return length;
}

// Both ways of waiting are charged in empty polls, so one limit serves a caller that sleeps
// between looks and one that does not.
void spend_quiet(const BoardLink& link, Quiet* quiet) {
  if (quiet->pauseMs != 0) {
    delay_ms(quiet->pauseMs);
    quiet->spentPolls += quiet->pauseMs * kPollsPerMs;
  } else {
    quiet->spentPolls += RS232_WaitIdle(link.serial);
  }
}

}  // namespace

void com_send_unit(const BoardLink& link, const std::uint8_t* bytes, int length) {
  // Lives until the return, so it spans the send and the drain.
  SendingUnit unit;
  // The caller isn't told: a lost port shows at the next wait or through board_port_gone.
  if (RS232_PortGone(link.serial)) return;
  if (length > 0) RS232_SendBuf(link.serial, bytes, length);
  RS232_drain(link.serial);
}

// The allowance belongs to the caller and is not refilled when bytes arrive, so silences add up
// over calls that share one Quiet. The port is polled before anything is charged, so bytes already
// waiting are returned first. count is set only with Bytes.
PortWait com_wait_bytes(const BoardLink& link, Quiet* quiet, std::uint8_t* buffer, int size, int* count) {
  for (;;) {
    if (RS232_PortGone(link.serial)) return PortWait::Gone;
    int n = RS232_PollComport(link.serial, buffer, size);
    if (n > 0) {
      *count = n;
      return PortWait::Bytes;
    }
    spend_quiet(link, quiet);
    if (quiet->spentPolls > quiet->limitPolls) return PortWait::Idle;
  }
}

int com_take_waiting(const BoardLink& link, std::uint8_t* buffer, int size) {
  return RS232_PollComport(link.serial, buffer, size);
}

void com_discard_input(const BoardLink& link) { RS232_flushRX(link.serial); }

// Empties what is waiting without pausing for more, and tells whether an acknowledge was anywhere
// among it.
bool com_discard_waiting_ack(const BoardLink& link) {
  bool ack = false;
  std::uint8_t chunk[kReadChunk];
  for (int n = com_take_waiting(link, chunk, kReadChunk); n > 0; n = com_take_waiting(link, chunk, kReadChunk)) {
    for (int i = 0; i < n; ++i) ack = ack || chunk[i] == protocol::kAck;
  }
  return ack;
}

bool board_port_gone(const BoardLink& link) { return RS232_PortGone(link.serial); }

// A port found by its adapter's serial number goes by the name the system gives it.
const char* board_port_name(const BoardLink& link) {
  return link.namedAs != nullptr ? link.namedAs : RS232_PortName(link.serial);
}

bool board_port_latency_lowered(const BoardLink& link) { return RS232_LatencyLowered(link.serial); }

bool board_port_latency_timer_file(const BoardLink& link, char* out, std::size_t capacity) {
  return RS232_LatencyTimerFile(link.serial, out, capacity);
}

// The command 0x00 is no character: nothing goes out, but the drain and the pause do.
void set_mode(const BoardLink& link, std::uint8_t command) {
  com_send_unit(link, &command, command != 0 ? 1 : 0);
  delay_ms(kCommandPauseMs);
}

void set_number(const BoardLink& link, std::uint32_t number, std::uint8_t command) {
  std::uint8_t unit[kMostNumberUnit];
  // number_unit fills the array while the arguments are evaluated, so the bytes are in place
  // before the send starts. Unlike set_mode, no pause follows.
  com_send_unit(link, unit, number_unit(number, command, unit));
}

// 0 stands for silence and a lost port as well as for an answer of 0; the caller cannot tell them
// apart.
std::uint8_t request_value(const BoardLink& link, std::uint8_t command) {
  set_mode(link, command);
  Quiet quiet{kQueryQuietPolls, kQueryPollPauseMs};
  std::uint8_t answer = 0;
  int count = 0;
  return com_wait_bytes(link, &quiet, &answer, 1, &count) == PortWait::Bytes ? answer : 0;
}

// Reads until count bytes are in, by whole chunks, so the last may overshoot: with count 64, 60
// bytes and then 8 make 68, a Surplus. Bytes past capacity are counted but not stored.
BlockRead com_read_bytes(const BoardLink& link, std::uint8_t* buffer, int capacity, std::int32_t count) {
  std::int32_t received = 0;
  Quiet quiet{kBlockReadIdleLimit, 0};
  std::uint8_t chunk[kReadChunk];
  std::uint32_t longestGapUs = 0;
  std::uint64_t startedUs = 0;
  std::uint64_t tookUs = 0;
  while (received < count) {
    int n = 0;
    std::uint64_t asked = platform::monotonic_us();
    // The time taken runs from the first request, so it includes the wait for the board to begin
    // answering.
    if (received == 0) startedUs = asked;
    PortWait wait = com_wait_bytes(link, &quiet, chunk, kReadChunk, &n);
    if (wait == PortWait::Gone) return {BlockStatus::Gone, received, longestGapUs};
    if (wait == PortWait::Idle) return {BlockStatus::Short, received, longestGapUs};
    std::uint64_t waited = platform::monotonic_us() - asked;
    tookUs = asked + waited - startedUs;
    // The wait before the first chunk is the board's response time, not a gap inside the block,
    // and is left out.
    if (received > 0 && waited > longestGapUs) longestGapUs = static_cast<std::uint32_t>(waited);
    if (received < capacity) {
      int room = capacity - received;
      std::memcpy(buffer + received, chunk, static_cast<std::size_t>(n < room ? n : room));
    }
    received += n;
  }
  return {received == count ? BlockStatus::Whole : BlockStatus::Surplus, received, longestGapUs, tookUs};
}

void com_read_stop(const BoardLink& link) {
  com_send_unit(link, &protocol::kStop, 1);
  if (pcb_is_led_array(link.pcb)) delay_ms(kLedArrayStopPauseMs);
}

void com_write_frame(const BoardLink& link, std::uint8_t command, const std::uint8_t* data, int count) {
  // A negative count would become a huge size in the memcpy; one too large is cut, and the shorter
  // frame goes out.
  if (count < 0) count = 0;
  if (count > kMostFrameData) count = kMostFrameData;
  std::uint8_t frame[1 + kMostFrameData];
  frame[0] = command;
  std::memcpy(frame + 1, data, static_cast<std::size_t>(count));
  com_send_unit(link, frame, count + 1);
}

// Other bytes are dropped and the wait goes on with what is left of the same allowance. quiet_ms
// must be at least 1, as 0 would wrap the limit to its maximum.
AckWait com_wait_for_ack(const BoardLink& link, std::uint16_t quiet_ms) {
  Quiet quiet{static_cast<std::uint32_t>(quiet_ms) * kPollsPerMs - 1, 0};
  for (;;) {
    std::uint8_t byte = 0;
    int count = 0;
    PortWait wait = com_wait_bytes(link, &quiet, &byte, 1, &count);
    if (wait == PortWait::Gone) return AckWait::Gone;
    if (wait == PortWait::Idle) return AckWait::TimedOut;
    if (byte == protocol::kAck) return AckWait::Acknowledged;
  }
}

// A lost port gives false, just as a byte does, and the bytes that break the quiet are consumed.
bool com_line_stays_quiet(const BoardLink& link, std::uint32_t quiet_us) {
  Quiet quiet{quiet_us / kRs232EmptyPollCostUs, 0};
  std::uint8_t chunk[kReadChunk];
  int count = 0;
  return com_wait_bytes(link, &quiet, chunk, kReadChunk, &count) == PortWait::Idle;
}

bool com_drain_until_quiet(const BoardLink& link, std::uint16_t quiet_ms, std::uint32_t limit_ms) {
  const std::uint32_t limitPolls = limit_ms * kPollsPerMs;
  std::uint32_t spent = 0;
  for (;;) {
    // A new allowance each round: the quiet must be unbroken, so arriving bytes start it again,
    // while spent keeps the total.
    Quiet quiet{static_cast<std::uint32_t>(quiet_ms) * kPollsPerMs, 0};
    std::uint8_t chunk[kReadChunk];
    int count = 0;
    PortWait wait = com_wait_bytes(link, &quiet, chunk, kReadChunk, &count);
    if (wait == PortWait::Idle) return true;
    if (wait == PortWait::Gone) return false;
    // The extra 1 charges for the chunk itself, so a stream that never pauses still reaches the
    // limit.
    spent += quiet.spentPolls + 1;
    if (spent > limitPolls) return false;
  }
}
