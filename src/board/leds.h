// The progress display of the LED-array board (PCB code 90): one more LED lit per step, and a
// blinking one that moves along.
#pragma once

#include <cstdint>

#include "board/link.h"

// The display's state over one writing; each cartridge's writing starts from a new one.
struct LedDisplay {
  std::uint32_t bytesReadPrevious = 0;  // the count at which the next step is due
  std::uint8_t segment = 0;             // the half that lights next: 0 left, 1 right
  std::int32_t countLeft = 0;
  std::int32_t countRight = 0;
  std::uint32_t status = 0;  // the bitmap last sent
  std::uint8_t blinking = 0;
  std::uint8_t progress = 0;  // steps made
};

// One step of the display once bytes_written has reached the next step; nothing on other boards.
void led_progress_percent(const BoardLink& link, LedDisplay* display, std::uint32_t bytes_written,
                          std::uint32_t bytes_per_step);
// The display brought up to bytes_reached, a step at a time: after frames that were not sent, it
// shows what one step per frame would have shown by then.
void led_progress_to(const BoardLink& link, LedDisplay* display, std::uint32_t bytes_reached,
                     std::uint32_t bytes_per_step);
void vesk_set_leds(const BoardLink& link, std::uint32_t bitmap);
void vesk_blink_led(const BoardLink& link, std::uint8_t led);
