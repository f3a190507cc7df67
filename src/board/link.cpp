// The link's rate and the protocol's pause.
#include "board/link.h"

#include "board/models.h"
#include "board/protocol.h"
#include "platform/clock.h"

std::uint32_t link_rate(const BoardLink& link) {
  return static_cast<std::uint32_t>(pcb_takes_speed_step(link.pcb) ? protocol::kFastRate : protocol::kBaseRate);
}

void delay_ms(std::uint16_t ms) { platform::sleep_ms(ms); }
