// The board link state with its start values, the PCB version code groups, the console helpers,
// and the one reset point of the module's state.
#include "setup.h"

#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "protocol.h"

namespace {

constexpr std::int32_t kStartPort = 7;  // COM8, tried first when config.ini names none
constexpr std::int32_t kStartRate = protocol::kBaseRate;
constexpr std::int32_t kStartPauseWhenCompleted = 1;
constexpr std::uint8_t kStartCartridgeMode = 1;
// Zero lies in none of the code groups below, so until the board has answered, no power or LED
// command passes their tests.
constexpr std::uint8_t kUnknownVersion = 0;

}  // namespace

std::int32_t cport_nr = kStartPort;
std::int32_t bdrate = kStartRate;
std::int32_t pauseWhenCompleted = kStartPauseWhenCompleted;
std::uint8_t cartridgeMode = kStartCartridgeMode;
std::uint8_t korvanePcbVersion = kUnknownVersion;
std::uint8_t korvaneFirmwareVersion = kUnknownVersion;

std::uint8_t readBuffer[kReadBufferSize];
std::uint8_t writeBuffer[kMostFrameData];

std::uint8_t flashID[8];
std::uint8_t flashEraseWorking = 0;
std::uint32_t endAddr = protocol::kWindowEnd;
std::uint32_t currAddr = protocol::kWindowStart;
std::uint16_t romBanks = 0;

// Mirrors the start values above: a variable added there needs its line here too, or a second run
// in the same process begins with what the first one left.
void reset_setup_state() {
  cport_nr = kStartPort;
  bdrate = kStartRate;
  pauseWhenCompleted = kStartPauseWhenCompleted;
  cartridgeMode = kStartCartridgeMode;
  korvanePcbVersion = kUnknownVersion;
  korvaneFirmwareVersion = kUnknownVersion;
  std::memset(readBuffer, 0, sizeof readBuffer);
  std::memset(writeBuffer, 0, sizeof writeBuffer);
  std::memset(flashID, 0, sizeof flashID);
  flashEraseWorking = 0;
  endAddr = protocol::kWindowEnd;
  currAddr = protocol::kWindowStart;
  romBanks = 0;
  reset_led_display();
  reset_interrupt_guard();
}

// The groups overlap: code 4 is only in the power-up group, 90 in that and the LED array's, 101
// only in the speed step's.
bool pcb_takes_power_commands(std::uint8_t code) { return code >= 5 && code <= 89; }
bool pcb_is_led_array(std::uint8_t code) { return code == 90; }
bool pcb_takes_speed_step(std::uint8_t code) { return (code >= 5 && code <= 89) || code == 101; }
bool pcb_takes_power_up(std::uint8_t code) { return code >= 4 && code <= 90; }

void delay_ms(std::uint16_t ms) { platform::sleep_ms(ms); }

int read_one_letter() {
  int first = std::getchar();
  if (first == EOF) return first;
  int c;
  // Drops the rest of the line, so "ab" and Enter returns 'a'. The test for EOF ends the loop when
  // the input closes without a newline.
  do {
    c = std::getchar();
  } while (c != '\n' && c != EOF);
  return first;
}

void end_after_wait(int exit_code) {
  read_one_letter();
  // std::exit flushes the standard streams but does not destroy the callers' local objects.
  std::exit(exit_code);
}
