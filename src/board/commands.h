// The board-level commands: cartridge power, the done and error LEDs, and the LED-array board's
// wake-up. Each goes only to the boards whose PCB code takes it.
#pragma once

#include "board/link.h"

void korvane_cart_power_up(const BoardLink& link);
void korvane_cart_power_down(const BoardLink& link);
void korvane_set_done_led(const BoardLink& link);
void korvane_set_error_led(const BoardLink& link);
void vesk_wake_up(const BoardLink& link);

// The cartridge power-up that comes before any cartridge command, on the boards that take it: the
// '3' command, then the power-up.
void power_up_cartridge(const BoardLink& link);
