/*
 * Turns the events of the cartridge's work into console lines while keeping a progress bar and a
 * time forecast in step with them. A pass opens the bar or is handed one, its blocks, frames or
 * sectors move it, and lines that come in the middle wipe the bar's status before they print. The
 * forecast starts when a time is told, is checked after each block, and starts afresh when the
 * pace changes. At the end, outcome_of turns the result into an Outcome and say_outcome prints the
 * words it carries.
 */
#include "app/cartridge_console.h"

#include <cstdio>

#include "app/messages.h"
#include "cartridge/geometry.h"
#include "cartridge/pass_result.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/os.h"

namespace {

// Kept outside the class, so that a later CartridgeConsole in the same process does not repeat the
// advice.
bool adapterAdviceGiven = false;

// Rounds up to whole seconds before choosing the format: 1 us counts as 1 second, and 59,000,001
// us becomes 60 and is told as 1 minute 0 seconds. The minutes format takes two numbers, the
// seconds format one.
void print_time(const char* minutes_format, const char* seconds_format, std::uint64_t us) {
  const auto seconds = static_cast<unsigned>((us + 999999) / 1000000);
  if (seconds >= 60) {
    platform::print(minutes_format, seconds / 60, seconds % 60);
  } else {
    platform::print(seconds_format, seconds);
  }
}

void print_adapter_advice(const BoardLink& link, std::uint32_t median_ms) {
  char file[512];
  if (platform::kWindows) {
    platform::print_always(messages::kAdapterHoldsAnswersWindows, median_ms);
  } else if (board_port_latency_timer_file(link, file, sizeof file)) {
    platform::print_always(messages::kAdapterHoldsAnswersLinux, median_ms, file);
  } else {
    platform::print_always(messages::kAdapterHoldsAnswers, median_ms);
  }
}

// Reads b[0] to b[5] with no length to check against, so the caller must hold six bytes and the
// format must take six.
void print_first_six(const char* format, const std::uint8_t* b) {
  platform::print(format, b[0], b[1], b[2], b[3], b[4], b[5]);
}

// "This takes about ..." before a pass; "The rest takes about ..." once its pace has changed.
void print_pass_time(std::uint32_t seconds, bool rest) {
  // Widened before the multiplication: in 32 bits the microseconds would overflow from 4,295
  // seconds on.
  print_time(rest ? messages::kPassRestMinutes : messages::kPassMinutes,
             rest ? messages::kPassRestSeconds : messages::kPassSeconds, static_cast<std::uint64_t>(seconds) * 1000000);
}

}  // namespace

void CartridgeConsole::top_bank_read(const std::uint8_t* first_six) { print_first_six(messages::kReadRom, first_six); }

void CartridgeConsole::ids_read(const std::uint8_t* first_six) { print_first_six(messages::kFlashId, first_six); }

void CartridgeConsole::ids_rejected() {
  platform::print_always("%s", messages::kFlashIdMismatch);
  platform::print_always("%s", messages::kRetrying);
}

void CartridgeConsole::input_flushed() { platform::print("%s", messages::kFlushingRx); }

void CartridgeConsole::erase_poll_short() { platform::print_always("%s", messages::kReadLengthError); }

// Both kinds of erase call this before they print, so an interrupt during the announcement already
// finds the words for an erase that has begun. Without say_on_interrupt_after_erase there is no
// place to store them, and nothing happens.
void CartridgeConsole::erase_begins() {
  if (interrupted_ != nullptr) interrupted_->store(interruptedWords_);
}

void CartridgeConsole::chip_erase_begins() {
  erase_begins();
  platform::print("%s", messages::kErasing);
}

// The flush shows each byte as it comes, since the polls share a line that only erase_finished
// ends.
void CartridgeConsole::erase_poll(std::uint8_t byte) {
  platform::print(messages::kErasePoll, byte);
  std::fflush(stdout);
}

void CartridgeConsole::erase_finished() { platform::print("\n"); }

// There is no default case: a reason added to the enum without a line here would print nothing.
void CartridgeConsole::whole_chip_instead(WholeChipReason reason) {
  switch (reason) {
    case WholeChipReason::NoTable: platform::print_always("%s", messages::kQuickNoTable); break;
    case WholeChipReason::TableNoSense: platform::print_always("%s", messages::kQuickTableNoSense); break;
    case WholeChipReason::Quicker: platform::print_always("%s", messages::kQuickChipIsQuicker); break;
    case WholeChipReason::TableTimes: platform::print_always("%s", messages::kQuickTableTimes); break;
    case WholeChipReason::NotErased: platform::print_always("%s", messages::kQuickNotErased); break;
    case WholeChipReason::SectorsUnknown: platform::print_always("%s", messages::kUpdateSectorsUnknown); break;
    case WholeChipReason::KeptSectorsChanged: platform::print_always("%s", messages::kUpdateKeptSectorsChanged); break;
  }
}

void CartridgeConsole::erase_took_below(std::uint32_t bytes) {
  platform::print_always(messages::kEraseTookBelow, bytes / 1024);
}

void CartridgeConsole::erase_took_kept(const SectorCount& taken) {
  platform::print_always(messages::kEraseTookKept, taken.sectors, taken.sectors == 1 ? "" : "s", taken.bytes / 1024);
}

void CartridgeConsole::nothing_to_erase() { platform::print("%s", messages::kQuickNothingToErase); }

void CartridgeConsole::sector_erase_begins(std::uint32_t sectors, std::uint32_t bytes) {
  erase_begins();
  if (sectors == 1) {
    platform::print(messages::kErasingSector, bytes / 1024);
  } else {
    platform::print(messages::kErasingSectors, sectors, bytes / 1024);
  }
  // The bar counts sectors, so sector_erased must come once for each of them. The call in which
  // done reaches sectors closes the bar.
  bar_ = begin_progress(sectors);
}

void CartridgeConsole::sector_erased(std::uint32_t done, std::uint32_t sectors) {
  print_progress_percent(&bar_);
  if (done == sectors) end_bar();
}

void CartridgeConsole::comparison_begins(std::uint32_t blocks, std::uint32_t, std::uint32_t seconds) {
  platform::print(messages::kComparingSectors, name_);
  // The forecast starts even where no bar is shown, because blocks_passed_over steps it either
  // way.
  tell_pass_time(blocks, seconds);
  // The bar is for the person watching; a log gets the counts that follow.
  if (platform::standard_output_is_terminal()) bar_ = begin_pass_progress(blocks, cart::kBlockBytes, true);
}

// One event may cover many blocks. They are stepped one by one, so the bar and the forecast count
// each of them.
void CartridgeConsole::blocks_passed_over(std::uint32_t blocks) {
  for (std::uint32_t i = 0; i < blocks; ++i) {
    print_progress_percent(&bar_);
    step_forecast();
  }
}

void CartridgeConsole::comparison_unreadable(std::uint8_t bank, std::uint32_t offset) {
  wipe_status();
  platform::print_always(messages::kComparisonUnreadable, bank, offset);
}

void CartridgeConsole::comparison_ends(const SectorCount& kept, const SectorCount& differing, bool sectors_known) {
  // Zero units means that no bar was opened, as when the output goes to a log, so there is none to
  // close.
  if (bar_.units != 0) end_bar();
  bar_ = Progress{};
  // With no table the image's range was compared as one stretch: there are no sectors to count,
  // and the line that follows says what is erased.
  if (!sectors_known) return;
  platform::print(messages::kSectorsHoldingImage, kept.sectors, kept.sectors == 1 ? "" : "s", kept.bytes / 1024);
  platform::print(messages::kSectorsToRewrite, differing.sectors, differing.sectors == 1 ? "" : "s",
                  differing.bytes / 1024);
}

void CartridgeConsole::image_already_held() { platform::print("%s", messages::kImageAlreadyHeld); }

void CartridgeConsole::writing_begins(std::uint32_t frames, std::uint32_t) {
  platform::print(messages::kWriting, name_);
  // The writing is the longest step: at a terminal its bar shows the time and rate after its marks.
  bar_ = begin_pass_progress(frames, cart::kFrameBytes, platform::person_at_terminal());
}

// Moves the bar only. Unlike block_done it leaves the forecast alone, as writing_begins tells no
// time to hold the pass to.
void CartridgeConsole::frame_written(std::uint32_t) {
  print_progress_percent(&bar_);
}

// The bar moves first, because step_forecast may break its line with a revised time and then
// resume it from the new position.
void CartridgeConsole::block_done() {
  print_progress_percent(&bar_);
  step_forecast();
}

// The forecast gets the same seconds the user was just told, with the present time as its start,
// so step_forecast measures the pass against that promise. Call it right before the pass, or the
// wait counts as lost time.
void CartridgeConsole::tell_pass_time(std::uint32_t blocks, std::uint32_t seconds) {
  print_pass_time(seconds, false);
  forecast_told(&forecast_, seconds, blocks, platform::monotonic_us());
}

// Silent until the forecast falls behind, which also fills in restUs. Then the order matters: the
// status is wiped so the new line does not run into it, and the bar resumes last, below that line.
void CartridgeConsole::step_forecast() {
  std::uint64_t restUs = 0;
  if (!forecast_falls_behind(&forecast_, platform::monotonic_us(), &restUs)) return;
  wipe_status();
  print_time(messages::kPassRevisedMinutes, messages::kPassRevisedSeconds, restUs);
  bar_again();
}

// A bar that a line broke goes on, under its header's columns, on a line of its own.
void CartridgeConsole::bar_again() {
  if (bar_.units != 0) resume_progress(&bar_);
  std::fflush(stdout);
}

// Replaces the forecast with the time and blocks that are left, so that later checks measure from
// this moment and not against the promise made at the old pace.
void CartridgeConsole::pace_changed(bool paced, std::uint32_t blocks_left, std::uint32_t,
                                    std::uint32_t seconds_left) {
  wipe_status();
  platform::print("%s", paced ? messages::kBoardPaced : messages::kBoardFastAgain);
  print_pass_time(seconds_left, true);
  forecast_told(&forecast_, seconds_left, blocks_left, platform::monotonic_us());
}

void CartridgeConsole::answers_held(std::uint32_t median_ms, std::uint64_t rest_us) {
  // Where the driver lowered the latency (Linux), the wait has another cause than its timer.
  if (adapterAdviceGiven || board_port_latency_lowered(link_)) return;
  // Set only when the advice is really given: the return above for a port with lowered latency
  // leaves it clear, so a later port can still get the advice.
  adapterAdviceGiven = true;
  wipe_status();
  print_adapter_advice(link_, median_ms);
  print_time(messages::kAdapterCostMinutes, messages::kAdapterCostSeconds, rest_us);
  bar_again();
}

void CartridgeConsole::frame_misplaced(std::uint8_t bank, std::uint32_t offset) {
  wipe_status();
  platform::print_always(messages::kFrameMisplaced, bank, offset);
}

void CartridgeConsole::read_back_slow(std::uint64_t rest_us) {
  print_time(messages::kReadBackSlowMinutes, messages::kReadBackSlowSeconds, rest_us);
}

void forget_adapter_advice() { adapterAdviceGiven = false; }

void say_outcome(const BoardLink& link, const Outcome& outcome) {
  if (outcome.portWentAway) platform::print_always(messages::kPortWentAway, board_port_name(link));
  // Printed through "%s", so a percent sign in the message stands as it is. A null message, as
  // outcome_of gives for PortGone, adds nothing to the port's line.
  if (outcome.message != nullptr) platform::print_always("%s", outcome.message);
}

// Every end but Done becomes WriteFailed. The two unreadable-image ends print here, because their
// words need the image's name filled in and an Outcome carries only a finished message. They then
// leave the switch for a bare WriteFailed, so calling this twice for one result would print those
// words twice.
Outcome outcome_of(const CartridgeResult& result, const char* image_name) {
  switch (result.end) {
    case CartridgeEnd::Done: return kGoOn;
    case CartridgeEnd::EraseTimedOut: return {Ending::WriteFailed, messages::kEraseTimedOut, result.portGone};
    case CartridgeEnd::NotAcknowledged: return {Ending::WriteFailed, messages::kWriteTimedOut, result.portGone};
    case CartridgeEnd::PortGone: return {Ending::WriteFailed, nullptr, true};
    case CartridgeEnd::RomUnreadableUnerased: platform::print_always(messages::kRomUnreadableUnerased, image_name); break;
    case CartridgeEnd::BelowUnreadable: return {Ending::WriteFailed, messages::kBelowUnreadable};
    case CartridgeEnd::BelowNotKept: return {Ending::WriteFailed, messages::kBelowNotKept};
    case CartridgeEnd::FrameMisplaced: return {Ending::WriteFailed, messages::kRunUpdateAgain};
    case CartridgeEnd::RomUnreadable: platform::print_always(messages::kRomUnreadable, image_name); break;
  }
  return {Ending::WriteFailed};
}
