// The command channel (one send primitive and the commands, queries, block reads and data frames
// over it) and the board-level commands: cartridge power, the done and error LEDs, the wake-up.
#include <cstring>

#include "messages.h"
#include "protocol.h"
#include "rs232.h"
#include "setup.h"

namespace {

constexpr std::uint16_t kQueryPollPauseMs = 10;
// With the pause above, a query waits about 25 * 10 = 250 ms before it gives up.
constexpr int kQueryPolls = 25;
constexpr std::uint16_t kPowerPauseMs = 500;
constexpr std::uint16_t kWakePauseMs = 50;
constexpr std::uint16_t kLedArrayStopPauseMs = 1;

// Limits counted in empty polls; see RS232_WaitIdle for what an empty poll costs.
constexpr std::uint32_t kBlockReadIdleLimit = 19999;
constexpr std::uint32_t kAckIdleLimit = 199999;

// The command letter, the number in lower-case hex without leading zeros, and the closing 0x00.
constexpr int kMostNumberUnit = 1 + protocol::kMostNumberDigits + 1;

// Gathers the digits lowest first and writes them out backwards: 0x1F0 is collected as 0, f, 1 and
// leaves as the command, 1, f, 0 and the end byte, length 5. The loop runs before its test, so
// zero still gets one digit.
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

}  // namespace

void com_send_unit(const std::uint8_t* bytes, int length) {
  // Declared before the write and destroyed after the drain, so the interrupt is held off until
  // the last byte has left.
  SendingUnit unit;
  if (RS232_PortGone(cport_nr)) return;
  if (length > 0) RS232_SendBuf(cport_nr, bytes, length);
  RS232_drain(cport_nr);
}

bool board_port_went_away() {
  if (!RS232_PortGone(cport_nr)) return false;
  std::printf(messages::kPortWentAway, RS232_PortName(cport_nr));
  return true;
}

// The command 0x00 is no character: nothing goes out, but the drain and the pause do.
void set_mode(std::uint8_t command) {
  com_send_unit(&command, command != 0 ? 1 : 0);
  delay_ms(kCommandPauseMs);
}

void set_number(std::uint32_t number, std::uint8_t command) {
  std::uint8_t unit[kMostNumberUnit];
  com_send_unit(unit, number_unit(number, command, unit));
}

// The result 0 stands for an answer of 0 and for no answer alike. A byte already waiting is taken
// for the answer, so stale input has to be discarded before the call.
std::uint8_t request_value(std::uint8_t command) {
  set_mode(command);
  for (int poll = 0; poll < kQueryPolls && !RS232_PortGone(cport_nr); ++poll) {
    unsigned char answer = 0;
    if (RS232_PollComport(cport_nr, &answer, 1) == 1) return answer;
    delay_ms(kQueryPollPauseMs);
  }
  return 0;
}

std::int32_t com_read_bytes(std::FILE* out, std::int32_t count) {
  std::int32_t received = 0;
  std::uint32_t emptyPolls = 0;
  unsigned char chunk[kReadChunk];
  // The count is tested only between polls, so the result can exceed it: 63 bytes in hand and a
  // chunk of 64 give 127 for a count of 64.
  while (received < count) {
    int n = RS232_PollComport(cport_nr, chunk, kReadChunk);
    if (n > 0) {
      if (out != nullptr) {
        std::fwrite(chunk, 1, static_cast<std::size_t>(n), out);
      } else if (received < kReadBufferSize) {
        // Bytes past the buffer are counted but not kept: with 100 received and 64 more, only 28
        // are copied.
        int room = kReadBufferSize - received;
        std::memcpy(readBuffer + received, chunk, static_cast<std::size_t>(n < room ? n : room));
      }
      received += n;
      continue;
    }
    // Arriving data does not reset this sum, so the limit bounds the idle time of the whole read,
    // not of one gap.
    emptyPolls += RS232_WaitIdle(cport_nr);
    if (emptyPolls > kBlockReadIdleLimit || RS232_PortGone(cport_nr)) break;
  }
  return received;
}

// Unlike set_mode, no 5 ms pause: the next command may follow the stop at once.
void com_read_stop() {
  com_send_unit(&protocol::kStop, 1);
  if (pcb_is_led_array(korvanePcbVersion)) delay_ms(kLedArrayStopPauseMs);
}

int com_write_bytes_from_file(std::uint8_t command, std::FILE* in, std::int32_t count) {
  return com_write_frame_from_file(command, in, count, count);
}

// Both counts are clamped first, so the frame array cannot overflow. With 10 bytes left in the
// file and both counts 64, the frame carries those 10 and 54 of 0xFF, and the result is 10.
int com_write_frame_from_file(std::uint8_t command, std::FILE* in, std::int32_t from_file, std::int32_t count) {
  if (count < 0) count = 0;
  if (count > kMostFrameData) count = kMostFrameData;
  if (from_file < 0) from_file = 0;
  if (from_file > count) from_file = count;
  std::uint8_t frame[1 + kMostFrameData];
  frame[0] = command;
  std::size_t all = static_cast<std::size_t>(count);
  // Without a file, from_file plays no part: the whole frame comes from writeBuffer.
  std::size_t wanted = in != nullptr ? static_cast<std::size_t>(from_file) : all;
  std::size_t taken = wanted;
  if (in != nullptr) {
    taken = wanted > 0 ? std::fread(frame + 1, 1, wanted, in) : 0;
    // A short read at the end of the file is padded below; only one caused by a read error gives
    // up, before anything is sent.
    if (taken < wanted && std::ferror(in) != 0) return -1;
    std::memset(frame + 1 + taken, protocol::kErasedByte, all - taken);
  } else {
    std::memcpy(frame + 1, writeBuffer, all);
  }
  com_send_unit(frame, count + 1);
  return static_cast<int>(taken);
}

void com_wait_for_ack() {
  std::uint32_t emptyPolls = 0;
  while (emptyPolls <= kAckIdleLimit) {
    unsigned char byte = 0;
    // Polls before asking about the port, so an acknowledge that can still be read counts even if
    // the port has gone. Other bytes are dropped without adding to the idle count.
    if (RS232_PollComport(cport_nr, &byte, 1) == 1) {
      if (byte == protocol::kAck) return;
      continue;
    }
    if (board_port_went_away()) break;
    emptyPolls += RS232_WaitIdle(cport_nr);
  }
  // Reached at the idle limit or when the port has gone; either way the program ends, so a return
  // from this function means the acknowledge came.
  std::printf("%s", messages::kWriteTimedOut);
  korvane_set_error_led();
  end_after_wait(1);
}

void korvane_cart_power_up() {
  if (!pcb_takes_power_commands(korvanePcbVersion)) return;
  // Any nonzero answer leaves the power as it is; silence reads as 0 and so switches it on.
  if (request_value(protocol::kPowerState) != 0) return;
  set_mode(protocol::kPowerOn);
  delay_ms(kPowerPauseMs);
  unsigned char ignored[kReadChunk];
  // Throws away what came in during the power-up, up to one chunk, so that it is not taken for a
  // later answer.
  RS232_PollComport(cport_nr, ignored, kReadChunk);
}

void korvane_cart_power_down() {
  if (!pcb_takes_power_commands(korvanePcbVersion)) return;
  set_mode(protocol::kPowerOff);
  delay_ms(kPowerPauseMs);
}

void korvane_set_done_led() {
  if (pcb_takes_power_commands(korvanePcbVersion)) set_mode(protocol::kDoneLed);
}

void korvane_set_error_led() {
  if (pcb_takes_power_commands(korvanePcbVersion)) set_mode(protocol::kErrorLed);
}

void vesk_wake_up() {
  if (!pcb_is_led_array(korvanePcbVersion)) return;
  set_mode(protocol::kWake);
  delay_ms(kWakePauseMs);
}
