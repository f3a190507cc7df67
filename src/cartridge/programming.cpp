// Programming: the image written into the top banks of the cartridge in acknowledged frames.
#include "cartridge/programming.h"

#include <cstring>

#include "board/cartridge_bus.h"
#include "board/leds.h"
#include "board/link_pace.h"
#include "cartridge/differences.h"
#include "cartridge/geometry.h"
#include "cartridge/jedec.h"
#include "cartridge/placement_check.h"

namespace {

// The board takes a bank select, then the address command, each with its pause.
constexpr std::uint16_t kBankSwitchPauseMs = 2 * kCommandPauseMs;

constexpr CartridgeResult kRomUnreadable{CartridgeEnd::RomUnreadable, false};

// The LED array shows the writing in this many steps of the image's bytes.
constexpr std::uint32_t kLedSteps = 28;

CartridgeResult ack_missing(AckWait wait) { return {CartridgeEnd::NotAcknowledged, wait == AckWait::Gone}; }

// The next frame of the image: at most `expected` bytes from the file, 0xFF for the rest, so that
// bytes added to a file after its size was measured are never written. False on a read error.
bool next_frame(std::FILE* file, std::uint32_t expected, std::uint8_t (&frame)[protocol::kDataBytesPerFrame],
                std::uint32_t* taken) {
  *taken = expected > 0 ? static_cast<std::uint32_t>(std::fread(frame, 1, expected, file)) : 0;
  if (*taken < expected && std::ferror(file) != 0) return false;
  std::memset(frame + *taken, jedec::kErasedByte, protocol::kDataBytesPerFrame - *taken);
  return true;
}

struct Run {
  std::FILE* file;
  std::uint32_t size;
  std::uint32_t reached;  // the image's bytes passed, sent or not
  const WritePlan& plan;
  FrameLink seen;
  CartridgeEvents* events;
  std::uint32_t framesLeft;
  PlacedFrames* placed;
  // The LED array's display, stepped by the image's bytes over 28 as a signed 32-bit quotient,
  // truncated. An image holds at most 8 MiB, far below the sign bit, so the unsigned quotient is
  // the same figure.
  std::uint32_t ledStep;
  LedDisplay leds = {};
  LinkPace pace = {};
};

// Each frame's acknowledge time; an adapter's latency timer is told once.
void note_frame_time(Run* run) {
  note_answer_time(&run->pace, run->seen.lastAckUs);
  if (!latency_timer_newly_shown(&run->pace)) return;
  run->events->answers_held(median_answer_ms(run->pace), mean_answer_us(run->pace) * run->framesLeft);
}

// The file's bytes a frame at this offset into the image takes: 64, fewer at the file's end, 0 after.
std::uint32_t frame_expected(std::uint32_t size, std::uint32_t at) {
  std::uint32_t left = size > at ? size - at : 0;
  return left < protocol::kDataBytesPerFrame ? left : protocol::kDataBytesPerFrame;
}

// The bank select and the address command before the first frame sent in a bank; the address
// command alone after frames that were not sent, since the board moves its address only with the
// frames it takes.
void address_frame(const BoardLink& link, std::uint8_t bank, std::uint32_t frame_index, bool bank_selected) {
  if (!bank_selected) ws_set_bank(link, protocol::kWindowBankRegister, bank, kBankSwitchPauseMs);
  set_number(link, protocol::kWindowStart + frame_index * protocol::kDataBytesPerFrame, protocol::kAddress);
  delay_ms(kCommandPauseMs);
}

CartridgeResult program_bank(const BoardLink& link, Run* run, std::uint8_t bank) {
  bool bankSelected = false;
  bool addressed = false;
  for (std::uint32_t frameIndex = 0; frameIndex < cart::kFramesPerBank; ++frameIndex) {
    const std::uint32_t expected = frame_expected(run->size, run->reached);
    std::uint8_t frame[protocol::kDataBytesPerFrame];
    std::uint32_t taken = 0;
    if (!next_frame(run->file, expected, frame, &taken)) return kRomUnreadable;
    const std::uint32_t offset = bank * cart::kBankSize + frameIndex * protocol::kDataBytesPerFrame;
    if (!frame_is_sent(run->plan, offset, frame)) {
      if (taken < expected) return kRomUnreadable;
      run->reached += protocol::kDataBytesPerFrame;
      addressed = false;
      continue;
    }
    const bool addressing = !addressed;
    if (addressing) address_frame(link, bank, frameIndex, bankSelected);
    bankSelected = addressed = true;
    AckWait wait = ws_write_block(link, frame, &run->seen);
    if (wait != AckWait::Acknowledged) return ack_missing(wait);
    if (run->placed != nullptr && (addressing || run->placed->everyFrame)) mark_placed(run->placed, offset);
    if (taken < expected) return kRomUnreadable;
    if (run->framesLeft > 0) --run->framesLeft;
    note_frame_time(run);
    run->reached += protocol::kDataBytesPerFrame;
    run->events->frame_written(run->reached);
    led_progress_to(link, &run->leds, run->reached, run->ledStep);
  }
  return kStepDone;
}

// The frames the plan sends, from a read of the whole image; the file is then at its start again.
bool count_frames_sent(std::FILE* file, std::uint32_t size, const WritePlan& plan, std::uint32_t* frames) {
  const std::uint32_t banks = image_banks(size);
  *frames = banks * cart::kFramesPerBank;
  if (!plan.skipErasedFrames && !plan.sectorsOnly) return true;
  *frames = 0;
  if (std::fseek(file, 0, SEEK_SET) != 0) return false;
  const std::uint32_t imageStart = image_start(size);
  for (std::uint32_t at = 0; at < banks * cart::kBankSize; at += protocol::kDataBytesPerFrame) {
    std::uint8_t frame[protocol::kDataBytesPerFrame];
    std::uint32_t taken = 0;
    const std::uint32_t expected = frame_expected(size, at);
    if (!next_frame(file, expected, frame, &taken) || taken < expected) return false;
    if (frame_is_sent(plan, imageStart + at, frame)) ++*frames;
  }
  return std::fseek(file, 0, SEEK_SET) == 0;
}

}  // namespace

CartridgeResult ws_program_rom(const BoardLink& link, std::FILE* file, std::uint32_t size, CartridgeEvents* events,
                               const WritePlan& plan, PlacedFrames* placed) {
  const std::uint32_t banks = image_banks(size);
  std::uint32_t frames = 0;
  if (!count_frames_sent(file, size, plan, &frames)) return kRomUnreadable;
  ws_set_bank(link, protocol::kWindowBankRegister, 0, kCommandPauseMs + (plan.readBack ? 0 : kSettlePauseMs));
  events->writing_begins(frames, banks * cart::kBankSize);
  Run run{file, size, 0, plan, {}, events, frames, placed, banks * cart::kBankSize / kLedSteps};
  for (std::uint32_t bank = cart::kBankCount - banks; bank < cart::kBankCount; ++bank) {
    CartridgeResult result = program_bank(link, &run, static_cast<std::uint8_t>(bank));
    if (!is_done(result)) return result;
  }
  if (run.reached != 0) led_progress_to(link, &run.leds, run.reached, run.ledStep);
  events->writing_ends(run.reached);
  return kStepDone;
}

CartridgeResult ws_program_bytes(const BoardLink& link, std::uint32_t start, const std::uint8_t* bytes,
                                 std::uint32_t length) {
  FrameLink seen;
  int bank = -1;
  bool addressed = false;
  for (std::uint32_t at = 0; at + protocol::kDataBytesPerFrame <= length; at += protocol::kDataBytesPerFrame) {
    const std::uint32_t offset = start + at;
    std::uint8_t frame[protocol::kDataBytesPerFrame];
    std::memcpy(frame, bytes + at, sizeof frame);
    const int frameBank = cart::bank_of(offset);
    if (frameBank != bank) addressed = false;
    if (all_erased(frame, sizeof frame)) {
      addressed = false;
      continue;
    }
    const std::uint32_t frameIndex = offset % cart::kBankSize / protocol::kDataBytesPerFrame;
    if (!addressed) address_frame(link, static_cast<std::uint8_t>(frameBank), frameIndex, frameBank == bank);
    bank = frameBank;
    addressed = true;
    AckWait wait = ws_write_block(link, frame, &seen);
    if (wait != AckWait::Acknowledged) return ack_missing(wait);
  }
  return kStepDone;
}
