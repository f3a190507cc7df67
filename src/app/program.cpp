// Programming: the image written into the top banks of the cartridge in acknowledged frames,
// with the progress bar and the LED display.
#include "app/program.h"

#include <cstring>

#include "app/messages.h"
#include "app/progress.h"
#include "board/cartridge_bus.h"
#include "board/leds.h"
#include "platform/console.h"

namespace {

constexpr std::uint32_t kLedSteps = 28;
// The board takes a bank select, then the address command, each with its pause.
constexpr std::uint16_t kBankSwitchPauseMs = 2 * kCommandPauseMs;

Outcome ack_missing(AckWait wait) { return {Ending::Failed, messages::kWriteTimedOut, wait == AckWait::Gone}; }

Outcome rom_unreadable(const char* name) {
  platform::print(messages::kRomUnreadable, name);
  return {Ending::Failed};
}

// The next frame of the image: at most `expected` bytes from the file, 0xFF for the rest, so that
// bytes added to a file after its size was measured are never written. False on a read error.
bool next_frame(std::FILE* file, std::uint32_t expected, std::uint8_t (&frame)[protocol::kDataBytesPerFrame],
                std::uint32_t* taken) {
  *taken = expected > 0 ? static_cast<std::uint32_t>(std::fread(frame, 1, expected, file)) : 0;
  if (*taken < expected && std::ferror(file) != 0) return false;
  std::memset(frame + *taken, protocol::kErasedByte, protocol::kDataBytesPerFrame - *taken);
  return true;
}

struct Run {
  std::FILE* file;
  std::uint32_t size;
  const char* name;
  std::uint32_t ledStep;
  std::uint32_t written;
  Progress bar;
  FrameLink seen;
};

Outcome program_bank(const BoardLink& link, Run* run, std::uint8_t bank) {
  ws_set_bank(link, protocol::kWindowBankRegister, bank, kBankSwitchPauseMs);
  set_number(link, protocol::kWindowStart, protocol::kAddress);
  delay_ms(kCommandPauseMs);
  for (std::uint32_t frameIndex = 0; frameIndex < protocol::kFramesPerBank; ++frameIndex) {
    std::uint32_t left = run->size > run->written ? run->size - run->written : 0;
    std::uint32_t expected = left < protocol::kDataBytesPerFrame ? left : protocol::kDataBytesPerFrame;
    std::uint8_t frame[protocol::kDataBytesPerFrame];
    std::uint32_t taken = 0;
    if (!next_frame(run->file, expected, frame, &taken)) return rom_unreadable(run->name);
    AckWait wait = ws_write_block(link, frame, &run->seen);
    if (wait != AckWait::Acknowledged) return ack_missing(wait);
    if (taken < expected) return rom_unreadable(run->name);
    run->written += protocol::kDataBytesPerFrame;
    print_progress_percent(&run->bar);
    led_progress_percent(link, run->written, run->ledStep);
  }
  return kGoOn;
}

}  // namespace

std::uint32_t image_banks(std::uint64_t size) {
  return static_cast<std::uint32_t>((size + protocol::kBankSize - 1) / protocol::kBankSize);
}

Outcome ws_program_rom(const BoardLink& link, std::FILE* file, std::uint32_t size, const char* name) {
  ws_set_bank(link, protocol::kWindowBankRegister, 0, kCommandPauseMs + kSettlePauseMs);
  platform::print(messages::kWriting, name);
  const std::uint32_t banks = image_banks(size);
  // The display is stepped by the run's bytes over 28 as a signed 32-bit quotient, truncated. A run
  // holds at most 8 MiB, far below the sign bit, so the unsigned quotient is the same figure.
  Run run{file, size, name, banks * protocol::kBankSize / kLedSteps, 0, begin_progress(banks * protocol::kFramesPerBank), {}};
  for (std::uint32_t bank = protocol::kBankCount - banks; bank < protocol::kBankCount; ++bank) {
    Outcome outcome = program_bank(link, &run, static_cast<std::uint8_t>(bank));
    if (!goes_on(outcome)) return outcome;
  }
  end_progress();
  return kGoOn;
}
