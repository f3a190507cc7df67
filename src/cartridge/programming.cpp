// Programming: the image written into the top banks of the cartridge in acknowledged frames.
#include "cartridge/programming.h"

#include <cstring>

#include "board/cartridge_bus.h"

namespace {

// The board takes a bank select, then the address command, each with its pause.
constexpr std::uint16_t kBankSwitchPauseMs = 2 * kCommandPauseMs;

constexpr CartridgeResult kRomUnreadable{CartridgeEnd::RomUnreadable, false};

CartridgeResult ack_missing(AckWait wait) { return {CartridgeEnd::NotAcknowledged, wait == AckWait::Gone}; }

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
  std::uint32_t written;
  FrameLink seen;
  CartridgeEvents* events;
};

CartridgeResult program_bank(const BoardLink& link, Run* run, std::uint8_t bank) {
  ws_set_bank(link, protocol::kWindowBankRegister, bank, kBankSwitchPauseMs);
  set_number(link, protocol::kWindowStart, protocol::kAddress);
  delay_ms(kCommandPauseMs);
  for (std::uint32_t frameIndex = 0; frameIndex < protocol::kFramesPerBank; ++frameIndex) {
    std::uint32_t left = run->size > run->written ? run->size - run->written : 0;
    std::uint32_t expected = left < protocol::kDataBytesPerFrame ? left : protocol::kDataBytesPerFrame;
    std::uint8_t frame[protocol::kDataBytesPerFrame];
    std::uint32_t taken = 0;
    if (!next_frame(run->file, expected, frame, &taken)) return kRomUnreadable;
    AckWait wait = ws_write_block(link, frame, &run->seen);
    if (wait != AckWait::Acknowledged) return ack_missing(wait);
    if (taken < expected) return kRomUnreadable;
    run->written += protocol::kDataBytesPerFrame;
    run->events->frame_written(run->written);
  }
  return kStepDone;
}

}  // namespace

std::uint32_t image_banks(std::uint64_t size) {
  return static_cast<std::uint32_t>((size + protocol::kBankSize - 1) / protocol::kBankSize);
}

CartridgeResult ws_program_rom(const BoardLink& link, std::FILE* file, std::uint32_t size, CartridgeEvents* events) {
  ws_set_bank(link, protocol::kWindowBankRegister, 0, kCommandPauseMs + kSettlePauseMs);
  const std::uint32_t banks = image_banks(size);
  events->writing_begins(banks * protocol::kFramesPerBank);
  Run run{file, size, 0, {}, events};
  for (std::uint32_t bank = protocol::kBankCount - banks; bank < protocol::kBankCount; ++bank) {
    CartridgeResult result = program_bank(link, &run, static_cast<std::uint8_t>(bank));
    if (!is_done(result)) return result;
  }
  return kStepDone;
}
