// The progress display of the LED-array board: its state, the LED commands and the step that
// lights one more LED and moves the blinking one.
#include "board/leds.h"

#include "board/channel.h"
#include "board/models.h"
#include "board/protocol.h"

namespace {

constexpr int kLedRightHalfFirstBit = 14;
constexpr int kBitmapBits = 32;
constexpr std::uint8_t kBlinkAdvance = 14;
constexpr std::uint8_t kBlinkWrap = 13;
constexpr std::uint8_t kLastBlinkingStep = 26;

// Within a run the bits stay at 0 to 14 on the left and 14 to 27 on the right; only calls past
// the end of a run count further. A bit beyond the bitmap lights nothing, rather than a shift
// by the bitmap's width or more, which C++ leaves undefined.
void light_led(LedDisplay* display, std::int32_t bit) {
  if (bit >= 0 && bit < kBitmapBits) display->status |= 1u << bit;
}

// Every LED command opens with the stop command and the unlock number, each with its pause.
void unlock_led_array(const BoardLink& link) {
  set_mode(link, protocol::kStop);
  delay_ms(kCommandPauseMs);
  set_number(link, protocol::kLedUnlockNumber, protocol::kUnlock);
  delay_ms(kCommandPauseMs);
}

}  // namespace

void vesk_set_leds(const BoardLink& link, std::uint32_t bitmap) {
  unlock_led_array(link);
  set_number(link, bitmap, protocol::kLedBitmap);
  delay_ms(kCommandPauseMs);
}

void vesk_blink_led(const BoardLink& link, std::uint8_t led) {
  unlock_led_array(link);
  set_mode(link, protocol::kBlink);
  set_mode(link, led);
  delay_ms(kCommandPauseMs);
}

void led_progress_percent(const BoardLink& link, LedDisplay* display, std::uint32_t bytes_written,
                          std::uint32_t bytes_per_step) {
  if (!pcb_is_led_array(link.pcb)) return;
  if (display->bytesReadPrevious > bytes_written) return;
  display->bytesReadPrevious += bytes_per_step;
  if (display->segment == 0) {
    light_led(display, display->countLeft);
    display->segment = 1;
    ++display->countLeft;
  } else {
    display->segment = 0;
    light_led(display, display->countRight + kLedRightHalfFirstBit);
    ++display->countRight;
  }
  vesk_set_leds(link, display->status);
  if (display->blinking > kBlinkAdvance) {
    display->blinking = static_cast<std::uint8_t>(display->blinking - kBlinkWrap);
  } else {
    display->blinking = static_cast<std::uint8_t>(display->blinking + kBlinkAdvance);
  }
  if (display->progress <= kLastBlinkingStep) vesk_blink_led(link, display->blinking);
  ++display->progress;
}

void led_progress_to(const BoardLink& link, LedDisplay* display, std::uint32_t bytes_reached,
                     std::uint32_t bytes_per_step) {
  if (!pcb_is_led_array(link.pcb)) return;
  do {
    led_progress_percent(link, display, bytes_reached, bytes_per_step);
  } while (bytes_per_step != 0 && display->bytesReadPrevious <= bytes_reached);
}
