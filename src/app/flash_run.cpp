// The flash run, from the ROM file to the verdict.
#include "app/flash_run.h"

#include <atomic>
#include <cstdio>

#include "app/cartridge_console.h"
#include "app/console.h"
#include "app/info.h"
#include "app/dat_match.h"
#include "app/messages.h"
#include "app/names.h"
#include "app/progress.h"
#include "app/readback.h"
#include "cartridge/flash_chip.h"
#include "cartridge/geometry.h"
#include "cartridge/placement_check.h"
#include "cartridge/programming.h"
#include "cartridge/session.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/os.h"

namespace {

constexpr std::uint64_t kLargestImage = cart::kFlashSize;

std::FILE* open_rom(const char* rom_path, std::uint64_t* size) {
  std::FILE* rom = platform::open_regular_file(rom_path, "rb");
  if (rom != nullptr && !platform::file_size(rom, size)) {
    std::fclose(rom);
    rom = nullptr;
  }
  return rom;
}

Outcome erase_and_write(const BoardLink& link, std::FILE* rom, std::uint32_t size, const char* name,
                        const FlashChoices& choices, EraseScope* scope) {
  CartridgeConsole console(link);
  console.set_image_name(name);
  // --repeat's interrupt tells its tally instead.
  if (choices.update && !choices.repeat) {
    console.say_on_interrupt_after_erase(choices.interruptedLine, messages::kInterruptedUpdateWriting);
  }
  Outcome outcome = outcome_of(ws_identify_and_erase(link, &console, scope), name);
  if (!goes_on(outcome) || scope->imageHeld) return outcome;
  // After an erase of --quick or --update the frames an address command placed after a gap are
  // read back; the verify reads every block anyway.
  PlacedFrames placed;
  const bool checkPlaced = scope->plan->skipErasedFrames && choices.mode != Mode::Verify;
  placed.everyFrame = scope->plan->sectorsOnly && bytes_marked(*scope->plan) <= size / 4;
  PlacedFrames* marks = checkPlaced ? &placed : nullptr;
  outcome = outcome_of(ws_program_rom(link, rom, size, &console, *scope->plan, marks), name);
  if (goes_on(outcome)) console.end_bar();
  if (goes_on(outcome) && checkPlaced) {
    outcome = outcome_of(ws_check_placed_frames(link, rom, size, placed, &console), name);
  }
  return outcome;
}

// The file as it was when the run measured it: a new build copied over it between two cartridges
// must not be written with the old size, nor verified against it.
bool rom_unchanged(const char* rom_path, const platform::FileStamp& measured) {
  platform::FileStamp now;
  return platform::file_stamp(rom_path, &now) && now == measured;
}

struct RomFile {
  const char* path;
  std::FILE* file;
  std::uint32_t size;
  const char* name;
  platform::FileStamp stamp;
};

// What the erase and the writing cover: the whole chip and every frame for the plain run; the
// sectors under the image, and no frame of only 0xFF, for --quick; the sectors that differ from
// the image, after their comparison, for --update.
EraseScope erase_scope(std::FILE* rom, std::uint32_t size, const FlashChoices& choices, WritePlan* plan) {
  EraseScope scope;
  scope.quick = choices.quick || choices.update;
  scope.imageStart = image_start(size);
  plan->skipErasedFrames = scope.quick;
  scope.plan = plan;
  if (choices.update) {
    scope.compareWith = rom;
    scope.imageSize = size;
  }
  return scope;
}

Outcome write_and_check(const BoardLink& link, const RomFile& file, const FlashChoices& choices) {
  std::FILE* rom = file.file;
  const std::uint32_t size = file.size;
  const char* name = file.name;
  const Mode mode = choices.mode;
  if (mode == Mode::Compare) {
    begin_cartridge_work(link, CartridgeWork::Read);
    const Outcome compared = verify_rom(link, rom, size, name, Check::Compare);
    // The cartridge holds the image: what the DATs say of the image is said of it.
    if (goes_on(compared)) {
      const ImageReport image = read_image_report(file.path);
      if (image.problem == ImageProblem::None) print_dat_verdicts(hashes_of(image.sums), choices.dat);
    }
    return compared;
  }
  begin_cartridge_work(link, CartridgeWork::Write);
  WritePlan plan;
  EraseScope scope = erase_scope(rom, size, choices, &plan);
  // A quick erase keeps the banks below the image: the verify compares them with what they held.
  BanksBelow below;
  const bool sample = scope.quick && mode == Mode::Verify;
  Outcome outcome = sample ? sample_banks_below(link, size, &below) : kGoOn;
  if (goes_on(outcome)) outcome = erase_and_write(link, rom, size, name, choices, &scope);
  // An update wrote only what differed from the file as it was compared: a new build copied over
  // it meanwhile leaves the cartridge holding neither, unless nothing was written.
  if (goes_on(outcome) && choices.update && !rom_unchanged(file.path, file.stamp)) {
    outcome = {Ending::WriteFailed,
               scope.imageHeld ? messages::kRomChangedDuringComparison : messages::kRomChangedDuringUpdate};
  }
  // Every failure of an opt-in erase powers the cartridge down.
  const bool optInErase = choices.quick || choices.update;
  if (optInErase && outcome.ending == Ending::WriteFailed) outcome.ending = Ending::WriteFailedPoweredDown;
  below.erasedFrom = scope.erasedFrom;
  // The update is whole: an interrupt now leaves a cartridge written and not verified.
  if (goes_on(outcome) && mode == Mode::Verify && choices.update && !choices.repeat && choices.interruptedLine) {
    choices.interruptedLine->store(messages::kInterruptedVerify);
  }
  if (goes_on(outcome) && mode == Mode::Verify) {
    outcome = verify_rom(link, rom, size, name, Check::Verify, sample ? &below : nullptr);
  }
  return outcome;
}

// ---- One cartridge after another.

// The tally so far, as an interrupt says it: two lines, the one shown not the one rewritten.
struct Tally {
  std::uint32_t written = 0;
  std::uint32_t failed = 0;
  char lines[2][160] = {};
  int shown = 0;
};

// The tally as an interrupt now would say it: with the number of the cartridge under way, or 0
// when none is.
void publish_tally(Tally* tally, std::atomic<const char*>* interrupted, std::uint32_t under_way) {
  if (interrupted == nullptr) return;
  int next = 1 - tally->shown;
  const char* plural = tally->written == 1 ? "" : "s";
  if (under_way != 0) {
    std::snprintf(tally->lines[next], sizeof tally->lines[next], messages::kTallyInterruptedMidCartridge,
                  tally->written, plural, tally->failed, under_way);
  } else {
    std::snprintf(tally->lines[next], sizeof tally->lines[next], messages::kTallyInterrupted, tally->written, plural,
                  tally->failed);
  }
  interrupted->store(tally->lines[next]);
  tally->shown = next;
}

// A cartridge's own ending: its words, its LED, and always the power-down, so that it is never
// powered while it is swapped. A cartridge that did not complete shows the error LED, whatever
// ended it: the next one is about to go in.
void end_cartridge(const BoardLink& link, const Outcome& outcome) {
  say_outcome(link, outcome);
  const bool done = ending_row(outcome.ending).led == CartridgeLight::Done;
  end_cartridge_work(link, done ? CartridgeLight::Done : CartridgeLight::Error, true);
}

Outcome tallied(const Tally& tally) {
  platform::print_always(messages::kTally, tally.written, tally.written == 1 ? "" : "s", tally.failed);
  return {tally.failed == 0 ? Ending::Tallied : Ending::TalliedWithFailures};
}

Outcome flash_cartridges(const BoardLink& link, const RomFile& rom, const FlashChoices& choices) {
  Tally tally;
  for (std::uint32_t number = 1;; ++number) {
    if (number > 1 && !rom_unchanged(rom.path, rom.stamp)) {
      platform::print_always(messages::kRomChanged, rom.name, number);
      tallied(tally);
      return {Ending::TalliedWithFailures};
    }
    if (number > 1) platform::print(messages::kNextCartridge, number);
    publish_tally(&tally, choices.interruptedLine, number);
    const std::uint64_t startUs = platform::monotonic_us();
    std::rewind(rom.file);
    Outcome outcome = write_and_check(link, rom, choices);
    if (goes_on(outcome)) outcome = {Ending::Completed};
    // Counted as soon as its outcome is known: an interrupt during its power-down counts it.
    (outcome.ending == Ending::Completed ? tally.written : tally.failed) += 1;
    publish_tally(&tally, choices.interruptedLine, 0);
    end_cartridge(link, outcome);
    // A board that went away ends the run at once.
    if (outcome.portWentAway || board_port_gone(link)) {
      tallied(tally);
      return {Ending::TalliedWithFailures};
    }
    const auto seconds = static_cast<unsigned>((platform::monotonic_us() - startUs + 500000) / 1000000);
    platform::print_always(outcome.ending == Ending::Completed ? messages::kCartridgeDone : messages::kCartridgeFailed, number,
                    seconds);
    // A key pressed during the writing is no answer to this question.
    platform::discard_typed_input();
    if (read_answer_line() != '\n') return tallied(tally);
  }
}

}  // namespace

Outcome flash_run(const BoardLink& link, const char* rom_path, const FlashChoices& choices) {
  char name[kDisplayNameCapacity];
  rom_display_name(rom_path, name);
  platform::print(messages::kRomSelected, name);
  std::uint64_t size = 0;
  std::FILE* rom = open_rom(rom_path, &size);
  if (rom == nullptr) {
    platform::print_always(messages::kRomNotFound, rom_path);
    print_open_failure_reason();
    return {Ending::Stopped};
  }
  if (size > kLargestImage) {
    std::fclose(rom);
    platform::print_always(messages::kRomTooLarge, rom_path);
    return {Ending::Stopped};
  }
  if (size != 0 && !fills_whole_banks(size)) platform::print_always("%s", messages::kNotWholeBanks);
  RomFile file{rom_path, rom, static_cast<std::uint32_t>(size), name, {}};
  // A file that cannot be looked at again counts as changed: --repeat stops after one cartridge,
  // and an update fails.
  platform::file_stamp(rom_path, &file.stamp);
  if (choices.repeat) {
    Outcome outcome = flash_cartridges(link, file, choices);
    std::fclose(rom);
    return outcome;
  }
  Outcome outcome = write_and_check(link, file, choices);
  std::fclose(rom);
  return goes_on(outcome) ? Outcome{Ending::Completed} : outcome;
}
