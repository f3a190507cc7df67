// The PCB version code groups and the protocol's pause.
#include "board/link.h"

#include "board/protocol.h"
#include "platform/clock.h"

bool pcb_takes_power_commands(std::uint8_t code) { return code >= 5 && code <= 89; }
bool pcb_is_led_array(std::uint8_t code) { return code == 90; }
bool pcb_takes_speed_step(std::uint8_t code) { return (code >= 5 && code <= 89) || code == 101; }
bool pcb_takes_power_up(std::uint8_t code) { return code >= 4 && code <= 90; }

std::uint32_t link_rate(const BoardLink& link) {
  return static_cast<std::uint32_t>(pcb_takes_speed_step(link.pcb) ? protocol::kFastRate : protocol::kBaseRate);
}

void delay_ms(std::uint16_t ms) { platform::sleep_ms(ms); }
