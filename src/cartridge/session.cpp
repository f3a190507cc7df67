/*
 * Brackets a cartridge's work: power first, then the bus for a read; at the end the LED, then the
 * power-down if asked.
 */
#include "cartridge/session.h"

#include "board/cartridge_bus.h"
#include "board/channel.h"
#include "board/commands.h"

void begin_cartridge_work(const BoardLink& link, CartridgeWork work) {
  power_up_cartridge(link);
  if (work == CartridgeWork::Read) ready_cartridge_bus(link);
}

void end_cartridge_work(const BoardLink& link, CartridgeLight light, bool power_down) {
  if (light == CartridgeLight::Done) korvane_set_done_led(link);
  if (light == CartridgeLight::Error) korvane_set_error_led(link);
  // Does not depend on the light, so work that ended in an error is powered down too.
  if (power_down) korvane_cart_power_down(link);
}

void power_down_at_interrupt(const BoardLink& link) {
  com_discard_input(link);
  korvane_cart_power_down(link);
}
