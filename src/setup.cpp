#include "setup.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "messages.h"
#include "platform/platform.h"
#include "protocol.h"
#include "rs232.h"

std::int32_t cport_nr = 7;
std::int32_t bdrate = protocol::kBaseRate;
std::int32_t pauseWhenCompleted = 1;
std::uint8_t cartridgeMode = 1;
std::uint8_t korvanePcbVersion = 0;
std::uint8_t korvaneFirmwareVersion = 0;

std::uint8_t readBuffer[kReadBufferSize];
std::uint8_t writeBuffer[kMostFrameData];

std::uint8_t flashID[8];
std::uint8_t flashEraseWorking = 0;
std::uint32_t endAddr = protocol::kWindowEnd;
std::uint32_t currAddr = protocol::kWindowStart;
std::uint16_t romBanks = 0;

namespace {

constexpr const char* kConfigName = "config.ini";
constexpr const char* kLineMode = "8N1";

constexpr std::uint16_t kQueryPollPauseMs = 10;
constexpr int kQueryPolls = 25;
constexpr std::uint16_t kPowerPauseMs = 500;
constexpr std::uint16_t kWakePauseMs = 50;
constexpr std::uint16_t kLedArrayStopPauseMs = 1;
constexpr std::uint16_t kEraseBusyPauseMs = 500;
constexpr std::uint16_t kReadLengthErrorPauseMs = 500;

// Limits counted in empty polls; see RS232_WaitIdle for what an empty poll costs.
constexpr std::uint32_t kBlockReadIdleLimit = 19999;
constexpr std::uint32_t kAckIdleLimit = 199999;
constexpr std::uint16_t kEraseBusyLimit = 399;

constexpr int kPollChunk = 64;

// ---- LED-array display state; only led_progress_percent changes it.
constexpr int kLedRightHalfFirstBit = 14;
constexpr std::uint8_t kBlinkAdvance = 14;
constexpr std::uint8_t kBlinkWrap = 13;
constexpr std::uint8_t kLastBlinkingStep = 26;
std::uint32_t bytesReadPrevious = 0;
std::uint8_t ledSegment = 0;
std::int32_t ledCountLeft = 0;
std::int32_t ledCountRight = 0;
std::uint32_t ledStatus = 0;
std::uint8_t ledBlinking = 0;
std::uint8_t ledProgress = 0;

// A run makes 29 steps, so the bit stays below 28; a bit past the bitmap lights nothing.
void light_led(std::int32_t bit) {
  if (bit >= 0 && bit < 32) ledStatus |= 1u << bit;
}

// ---- The interrupt guard. Lock-free atomics: they are safe in a signal handler, and they order
// the two sides where the handler has a thread of its own.
std::atomic<int> unitOnItsWay{0};
std::atomic<int> interruptHeld{0};     // a handler in the same thread waits for the unit to leave
std::atomic<int> interruptClaimed{0};  // a handler on its own thread has started its work
thread_local bool handlingInterrupt = false;  // this thread is that handler
static_assert(std::atomic<int>::is_always_lock_free, "the interrupt guard must not take a lock");

// Marks the bytes sent during its lifetime as one unit that an interrupt must not cut.
class SendingUnit {
 public:
  SendingUnit() {
    unitOnItsWay = 1;
    // The interrupt has begun its own work on its thread: this unit must not start. The handler
    // ends the process.
    while (interruptClaimed != 0 && !handlingInterrupt) {
      unitOnItsWay = 0;
      platform::sleep_ms(1000);
    }
  }
  ~SendingUnit() {
    unitOnItsWay = 0;
    if (interruptHeld.exchange(0) != 0) std::raise(SIGINT);
  }
  SendingUnit(const SendingUnit&) = delete;
  SendingUnit& operator=(const SendingUnit&) = delete;
};

void send_frame(const std::uint8_t* frame, int length) {
  SendingUnit unit;
  RS232_SendBuf(cport_nr, frame, length);
  RS232_drain(cport_nr);
}

// ---- Settings file: numbers read as "%d" reads them, but an overflowing number saturates.
bool read_decimal(std::FILE* file, std::int32_t* value) {
  int c = std::fgetc(file);
  while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') c = std::fgetc(file);
  bool negative = c == '-';
  if (c == '-' || c == '+') c = std::fgetc(file);
  if (c < '0' || c > '9') return false;
  std::int64_t magnitude = 0;
  for (; c >= '0' && c <= '9'; c = std::fgetc(file)) {
    if (magnitude <= INT_MAX) magnitude = magnitude * 10 + (c - '0');
  }
  if (c != EOF) std::ungetc(c, file);
  std::int64_t signedValue = negative ? -magnitude : magnitude;
  if (signedValue > INT_MAX) signedValue = INT_MAX;
  if (signedValue < INT_MIN) signedValue = INT_MIN;
  *value = static_cast<std::int32_t>(signedValue);
  return true;
}

std::int32_t one_based_to_index(std::int32_t number) { return number == INT_MIN ? INT_MIN : number - 1; }

// ---- The search for the board.
bool probe_finds_board(bool discard_first) {
  set_mode(protocol::kStop);
  if (discard_first) RS232_flushRX(cport_nr);
  std::uint8_t mode = request_value(protocol::kCartridgeMode);
  return mode == 1 || mode == 2;
}

bool saved_port_finds_board() {
  if (RS232_OpenComport(cport_nr, protocol::kBaseRate, kLineMode) != 0) return false;
  if (probe_finds_board(true)) return true;
  RS232_CloseComport(cport_nr);
  bdrate = protocol::kFastRate;
  if (RS232_OpenComport(cport_nr, protocol::kFastRate, kLineMode) == 0 && probe_finds_board(true)) return true;
  bdrate = protocol::kBaseRate;
  return false;
}

bool scan_finds_board() {
  for (int index = 0; index < platform::kPortCount; ++index) {
    if (RS232_OpenComport(index, bdrate, kLineMode) != 0) continue;
    cport_nr = index;
    if (probe_finds_board(false)) return true;
    RS232_CloseComport(index);
    if (RS232_OpenComport(index, protocol::kFastRate, kLineMode) != 0) continue;
    if (probe_finds_board(false)) return true;
  }
  return false;
}

// ---- Cartridge reads.
std::int32_t read_block(std::uint32_t address, bool erase_poll) {
  set_number(address, protocol::kAddress);
  if (erase_poll) delay_ms(kCommandPauseMs);
  set_mode(protocol::kBlockRead);
  if (erase_poll) delay_ms(kCommandPauseMs);
  std::int32_t received = com_read_bytes(nullptr, protocol::kBlockLength);
  com_read_stop();
  return received;
}

void read_length_error() {
  delay_ms(kReadLengthErrorPauseMs);
  RS232_PollComport(cport_nr, readBuffer, kPollChunk);
  std::printf("%s", messages::kReadLengthError);
}

[[noreturn]] void erase_timed_out() {
  std::printf("%s", messages::kEraseTimedOut);
  korvane_set_error_led();
  end_after_wait(1);
}

}  // namespace

// ---- PCB version code groups.
bool pcb_takes_power_commands(std::uint8_t code) { return code >= 5 && code <= 89; }
bool pcb_is_led_array(std::uint8_t code) { return code == 90; }
bool pcb_takes_speed_step(std::uint8_t code) { return (code >= 5 && code <= 89) || code == 101; }
bool pcb_takes_power_up(std::uint8_t code) { return code >= 4 && code <= 90; }

// ---- Console helpers.
void delay_ms(std::uint16_t ms) { platform::sleep_ms(ms); }

int read_one_letter() {
  int first = std::getchar();
  if (first == EOF) return first;
  int c;
  do {
    c = std::getchar();
  } while (c != '\n' && c != EOF);
  return first;
}

void end_after_wait(int exit_code) {
  read_one_letter();
  std::exit(exit_code);
}

bool defer_interrupt_while_sending() {
  if (!platform::kInterruptHasItsOwnThread) {
    if (unitOnItsWay == 0) return false;
    interruptHeld = 1;
    return true;
  }
  // On its own thread the handler can simply wait for the unit on its way; the claim stops the
  // main flow from starting another.
  handlingInterrupt = true;
  interruptClaimed = 1;
  while (unitOnItsWay != 0) platform::sleep_ms(1);
  return false;
}

// ---- Settings file and the search for the board.
void read_config() {
  std::FILE* file = platform::open_regular_file(kConfigName, "rt");
  if (file == nullptr) {
    std::fprintf(stderr, "%s", messages::kConfigNotFound);
    return;
  }
  std::int32_t values[3] = {};
  int count = 0;
  while (count < 3 && read_decimal(file, &values[count])) ++count;
  std::fclose(file);
  switch (count) {
    case 0:
      cport_nr = one_based_to_index(cport_nr);
      break;
    case 1:
      std::fprintf(stderr, "%s", messages::kConfigCorrupt);
      cport_nr = values[0];
      break;
    default:
      cport_nr = one_based_to_index(values[0]);
      bdrate = values[1];
      if (count == 3) pauseWhenCompleted = values[2];
      break;
  }
}

void write_config() {
  char text[64];
  int length = std::snprintf(text, sizeof text, "%d\n%d\n%d\n", cport_nr + 1, bdrate, pauseWhenCompleted);
  if (length > 0) platform::replace_file(kConfigName, text, static_cast<std::size_t>(length));
}

bool com_test_port() {
  bdrate = protocol::kBaseRate;
  if (saved_port_finds_board()) return true;
  if (!scan_finds_board()) return false;
  write_config();
  return true;
}

// ---- Command channel.
void set_mode(std::uint8_t command) {
  const char text[2] = {static_cast<char>(command), '\0'};
  {
    SendingUnit unit;
    RS232_cputs(cport_nr, text);
    RS232_drain(cport_nr);
  }
  delay_ms(kCommandPauseMs);
}

void set_number(std::uint32_t number, std::uint8_t command) {
  char text[2 + protocol::kMostNumberDigits] = {static_cast<char>(command)};
  char digits[protocol::kMostNumberDigits];
  int count = 0;
  do {
    digits[count++] = "0123456789abcdef"[number & 0xF];
    number >>= 4;
  } while (number != 0);
  for (int i = 0; i < count; ++i) text[1 + i] = digits[count - 1 - i];
  SendingUnit unit;
  RS232_cputs(cport_nr, text);
  RS232_SendByte(cport_nr, protocol::kNumberEnd);
  RS232_drain(cport_nr);
}

std::uint8_t request_value(std::uint8_t command) {
  set_mode(command);
  for (int poll = 0; poll < kQueryPolls; ++poll) {
    unsigned char answer = 0;
    if (RS232_PollComport(cport_nr, &answer, 1) == 1) return answer;
    delay_ms(kQueryPollPauseMs);
  }
  return 0;
}

std::int32_t com_read_bytes(std::FILE* out, std::int32_t count) {
  std::int32_t received = 0;
  std::uint32_t emptyPolls = 0;
  unsigned char chunk[kPollChunk];
  while (received < count) {
    int n = RS232_PollComport(cport_nr, chunk, kPollChunk);
    if (n > 0) {
      if (out != nullptr) {
        std::fwrite(chunk, 1, static_cast<std::size_t>(n), out);
      } else if (received < kReadBufferSize) {
        int room = kReadBufferSize - received;
        std::memcpy(readBuffer + received, chunk, static_cast<std::size_t>(n < room ? n : room));
      }
      received += n;
      continue;
    }
    emptyPolls += RS232_WaitIdle(cport_nr);
    if (emptyPolls > kBlockReadIdleLimit) break;
  }
  return received;
}

void com_read_stop() {
  {
    SendingUnit unit;
    RS232_cputs(cport_nr, "0");
    RS232_drain(cport_nr);
  }
  if (pcb_is_led_array(korvanePcbVersion)) delay_ms(kLedArrayStopPauseMs);
}

int com_write_bytes_from_file(std::uint8_t command, std::FILE* in, std::int32_t count) {
  if (count < 0) count = 0;
  if (count > kMostFrameData) count = kMostFrameData;
  std::uint8_t frame[1 + kMostFrameData];
  frame[0] = command;
  std::size_t wanted = static_cast<std::size_t>(count);
  std::size_t taken = wanted;
  if (in != nullptr) {
    taken = std::fread(frame + 1, 1, wanted, in);
    if (taken < wanted && std::ferror(in) != 0) return -1;
    std::memset(frame + 1 + taken, protocol::kErasedByte, wanted - taken);
  } else {
    std::memcpy(frame + 1, writeBuffer, wanted);
  }
  send_frame(frame, count + 1);
  return static_cast<int>(taken);
}

void com_wait_for_ack() {
  std::uint32_t emptyPolls = 0;
  while (emptyPolls <= kAckIdleLimit) {
    unsigned char byte = 0;
    if (RS232_PollComport(cport_nr, &byte, 1) == 1) {
      if (byte == protocol::kAck) return;
      continue;
    }
    emptyPolls += RS232_WaitIdle(cport_nr);
  }
  std::printf("%s", messages::kWriteTimedOut);
  korvane_set_error_led();
  end_after_wait(1);
}

void korvane_cart_power_up() {
  if (!pcb_takes_power_commands(korvanePcbVersion)) return;
  if (request_value(protocol::kPowerState) != 0) return;
  set_mode(protocol::kPowerOn);
  delay_ms(kPowerPauseMs);
  unsigned char ignored[kPollChunk];
  RS232_PollComport(cport_nr, ignored, kPollChunk);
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

// ---- LED-array progress display.
void vesk_set_leds(std::uint32_t bitmap) {
  set_mode(protocol::kStop);
  delay_ms(kCommandPauseMs);
  set_number(protocol::kLedUnlockNumber, protocol::kUnlock);
  delay_ms(kCommandPauseMs);
  set_number(bitmap, protocol::kLedBitmap);
  delay_ms(kCommandPauseMs);
}

void vesk_blink_led(std::uint8_t led) {
  set_mode(protocol::kStop);
  delay_ms(kCommandPauseMs);
  set_number(protocol::kLedUnlockNumber, protocol::kUnlock);
  delay_ms(kCommandPauseMs);
  set_mode(protocol::kBlink);
  set_mode(led);
  delay_ms(kCommandPauseMs);
}

void led_progress_percent(std::uint32_t bytes_written, std::uint32_t bytes_per_step) {
  if (!pcb_is_led_array(korvanePcbVersion)) return;
  if (bytesReadPrevious > bytes_written) return;
  bytesReadPrevious += bytes_per_step;
  if (ledSegment == 0) {
    light_led(ledCountLeft);
    ledSegment = 1;
    ++ledCountLeft;
  } else {
    ledSegment = 0;
    light_led(ledCountRight + kLedRightHalfFirstBit);
    ++ledCountRight;
  }
  vesk_set_leds(ledStatus);
  if (ledBlinking > kBlinkAdvance) {
    ledBlinking = static_cast<std::uint8_t>(ledBlinking - kBlinkWrap);
  } else {
    ledBlinking = static_cast<std::uint8_t>(ledBlinking + kBlinkAdvance);
  }
  if (ledProgress <= kLastBlinkingStep) vesk_blink_led(ledBlinking);
  ++ledProgress;
}

// ---- Cartridge bus access.
void ws_flash_command(std::uint32_t address, std::uint16_t data) {
  const std::uint8_t frame[protocol::kFlashCycleLength] = {
      protocol::kFlashCycle,
      static_cast<std::uint8_t>(address >> 16),
      static_cast<std::uint8_t>(address >> 8),
      static_cast<std::uint8_t>(address),
      static_cast<std::uint8_t>(data >> 8),
      static_cast<std::uint8_t>(data),
  };
  send_frame(frame, protocol::kFlashCycleLength);
  delay_ms(kCommandPauseMs);
}

void ws_set_bank(std::uint8_t bank_register, std::uint8_t bank) {
  const std::uint8_t frame[protocol::kBankSelectLength] = {protocol::kBankSelect, bank_register, bank};
  send_frame(frame, protocol::kBankSelectLength);
  delay_ms(kCommandPauseMs);
}

std::int32_t ws_read_block(std::uint32_t address) { return read_block(address, false); }

int ws_write_block(std::FILE* in) {
  int taken = com_write_bytes_from_file(protocol::kDataFrame, in, protocol::kDataBytesPerFrame);
  if (taken >= 0) com_wait_for_ack();
  return taken;
}

void ws_flush_rx() {
  while (com_read_bytes(nullptr, protocol::kBlockLength) > 0) {
    std::printf("%s", messages::kFlushingRx);
    delay_ms(kCommandPauseMs);
  }
  std::memset(readBuffer, 0, protocol::kBlockLength);
}

// ---- Erase wait and progress bar.
void ws_wait_for_flash_chip_erase_ff(std::uint8_t print) {
  std::uint16_t busyReadings = 0;
  for (;;) {
    if (read_block(protocol::kWindowStart, true) != protocol::kBlockLength) {
      read_length_error();
      if (flashEraseWorking != 1) return;
      // The chip has been seen erasing, and nothing may be written before it reads erased: the
      // wait goes on. A failed poll shows no finished erase, so it counts like a busy reading and
      // the time-out still bounds the wait.
      if (++busyReadings > kEraseBusyLimit) erase_timed_out();
      continue;
    }
    if (print != 0) {
      std::printf(messages::kErasePoll, readBuffer[0]);
      std::fflush(stdout);
    }
    if (readBuffer[0] == protocol::kErasedByte) {
      std::printf("\n");
      return;
    }
    flashEraseWorking = 1;
    delay_ms(kEraseBusyPauseMs);
    if (++busyReadings > kEraseBusyLimit) erase_timed_out();
  }
}

void print_progress_percent(std::uint32_t current, std::uint32_t step) {
  if (step == 0 || current == 0 || current % step != 0) return;
  std::printf("%s", messages::kProgressMark);
  std::fflush(stdout);
}
