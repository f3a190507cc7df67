// The progress display of the LED-array board (PCB code 90): one more LED lit per step, and a
// blinking one that moves along.
#pragma once

#include <cstdint>

#include "board/link.h"

// One step of the display once bytes_written has reached the next step; nothing on other boards.
void led_progress_percent(const BoardLink& link, std::uint32_t bytes_written, std::uint32_t bytes_per_step);
void vesk_set_leds(const BoardLink& link, std::uint32_t bitmap);
void vesk_blink_led(const BoardLink& link, std::uint8_t led);
// The display as the process starts with it, for a test that plays more than one run.
void reset_led_display();
