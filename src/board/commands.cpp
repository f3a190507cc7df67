// The board-level commands: cartridge power, the done and error LEDs, the wake-up.
#include "board/commands.h"

#include "board/channel.h"
#include "board/models.h"
#include "board/protocol.h"

namespace {

constexpr std::uint16_t kPowerPauseMs = 500;
constexpr std::uint16_t kWakePauseMs = 50;
constexpr std::uint16_t kPreparePauseMs = 500;

}  // namespace

void korvane_cart_power_up(const BoardLink& link) {
  if (!pcb_takes_power_commands(link.pcb)) return;
  // request_value also gives 0 when no answer comes, so a silent board is sent the power-on too;
  // any other value skips the command and its 500 ms pause.
  if (request_value(link, protocol::kPowerState) != 0) return;
  set_mode(link, protocol::kPowerOn);
  delay_ms(kPowerPauseMs);
  // Takes up to 64 bytes that came in by the end of the pause, without waiting for more, so that a
  // later query does not read them as its answer.
  std::uint8_t ignored[kReadChunk];
  com_take_waiting(link, ignored, kReadChunk);
}

void korvane_cart_power_down(const BoardLink& link) {
  if (!pcb_takes_power_commands(link.pcb)) return;
  set_mode(link, protocol::kPowerOff);
  delay_ms(kPowerPauseMs);
}

void korvane_set_done_led(const BoardLink& link) {
  if (pcb_takes_power_commands(link.pcb)) set_mode(link, protocol::kDoneLed);
}

void korvane_set_error_led(const BoardLink& link) {
  if (pcb_takes_power_commands(link.pcb)) set_mode(link, protocol::kErrorLed);
}

void vesk_wake_up(const BoardLink& link) {
  // Tests the code kept in the link, which ask_versions stores just before it calls this.
  if (!pcb_is_led_array(link.pcb)) return;
  set_mode(link, protocol::kWake);
  delay_ms(kWakePauseMs);
}

void power_up_cartridge(const BoardLink& link) {
  if (!pcb_takes_power_up(link.pcb)) return;
  set_mode(link, protocol::kPrepare);
  delay_ms(kPreparePauseMs);
  // Applies its own PCB test and power-state query, so passing the test above does not by itself
  // send the power-on.
  korvane_cart_power_up(link);
}
