// The command cycles, each one flash cycle frame on the link.
#include "cartridge/jedec.h"

#include "board/cartridge_bus.h"

namespace jedec {

void send_cycles(const BoardLink& link, const FlashCycle* cycles, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) ws_flash_command(link, cycles[i].address, cycles[i].data);
}

}  // namespace jedec
