// --update's erase: the sectors that differ from the image, and the check that those it kept
// still hold it.
#include <cstring>

#include "board/protocol.h"
#include "cartridge/below_image.h"
#include "cartridge/differences.h"
#include "cartridge/geometry.h"
#include "cartridge/image_file.h"
#include "cartridge/samples.h"
#include "cartridge/sector_erase.h"
#include "cartridge/update.h"

namespace {

constexpr CartridgeResult kPortGone{CartridgeEnd::PortGone, true};
constexpr CartridgeResult kImageUnreadable{CartridgeEnd::RomUnreadableUnerased, false};

// What a sector an update kept reads after the others' erase: the image still, or erased with
// them (the chip's erase blocks are larger than its table says), or neither.
enum class KeptState { Held, Erased, Changed };

KeptState kept_sector_state(const BoardLink& link, const EraseScope& scope, std::uint32_t start, std::uint32_t bytes,
                            Sampling* sampling) {
  struct Reads {
    const EraseScope& scope;
    bool held = true;
    bool erased = true;
    bool takes(std::uint32_t) const { return true; }
    bool passes(std::uint32_t offset, const std::uint8_t* block) {
      std::uint8_t expected[protocol::kBlockLength];
      held = held && image_block(scope.compareWith, scope.imageSize, offset - scope.imageStart, expected) &&
             std::memcmp(block, expected, protocol::kBlockLength) == 0;
      erased = erased && all_erased(block, protocol::kBlockLength);
      return held || erased;
    }
  };
  Reads reads{scope};
  const std::uint32_t from = start > scope.imageStart ? start : scope.imageStart;
  if (!samples_pass(link, from, start + bytes, sampling, reads)) return KeptState::Changed;
  return reads.held ? KeptState::Held : KeptState::Erased;
}

// Whether an erase block of the widest size that holds a sector marked to be written also holds
// this one: only such a kept sector can have been erased with it, and only such is read again.
bool within_erase_reach(const WritePlan& plan, std::uint32_t start, std::uint32_t bytes) {
  const std::uint32_t from = start / kWidestEraseBlock * kWidestEraseBlock;
  const std::uint64_t to = (static_cast<std::uint64_t>(start) + bytes + kWidestEraseBlock - 1) / kWidestEraseBlock *
                           kWidestEraseBlock;
  for (std::uint32_t at = from; at < to && at < cart::kFlashSize; at += kPlanUnitBytes) {
    if (marked_for_writing(plan, at)) return true;
  }
  return false;
}

// After an update's erase, whether the sectors it kept still hold the image. Those that read
// erased instead are marked to be written, and told. False when one reads neither.
bool kept_sectors_sound(const BoardLink& link, const SectorMap& map, const SectorSpan& span, EraseScope* scope,
                        CartridgeEvents* events) {
  SectorCount taken;
  Sampling sampling{-1, {}, events};
  std::uint32_t offset = span.start;
  for (std::uint32_t sector = 0; sector < span.count; ++sector) {
    std::uint32_t start = 0;
    std::uint32_t bytes = 0;
    if (!sector_holding(map, offset, &start, &bytes)) break;
    offset = start + bytes;
    const std::uint32_t kept = start > scope->imageStart ? start : scope->imageStart;
    if (marked_for_writing(*scope->plan, kept) || !within_erase_reach(*scope->plan, start, bytes)) continue;
    const KeptState state = kept_sector_state(link, *scope, start, bytes, &sampling);
    if (state == KeptState::Changed) return false;
    if (state == KeptState::Held) continue;
    mark_for_writing(scope->plan, start, bytes);
    ++taken.sectors;
    taken.bytes += bytes;
  }
  if (taken.sectors != 0) events->erase_took_kept(taken);
  return true;
}

// The erase's start for the verify of the banks below: the first sector erased, where it begins
// below the image.
std::uint32_t erased_from(std::uint32_t lowest_erased, std::uint32_t image_start) {
  return lowest_erased < image_start ? lowest_erased : image_start;
}

// Every sector holds the image already: nothing is erased or written.
CartridgeResult image_held(EraseScope* scope, std::uint32_t erased_from) {
  scope->imageHeld = true;
  scope->erasedFrom = erased_from;
  return kStepDone;
}

}  // namespace

CartridgeResult erase_what_differs(const BoardLink& link, const Chip& chip, CartridgeEvents* events,
                                   EraseScope* scope, bool* whole_chip) {
  if (scope->imageSize == 0) {
    events->nothing_to_erase();
    return image_held(scope, cart::kFlashSize);
  }
  SectorMap map;
  WholeChipReason whyNot{};
  const bool known = sector_map_usable(link, chip, &map, &whyNot);
  WritePlan* plan = scope->plan;
  const Comparison compared =
      compare_with_image(link, scope->compareWith, scope->imageSize, known ? &map : nullptr, events, plan);
  if (compared.pass.end == PassEnd::Gone || board_port_gone(link)) return kPortGone;
  if (!compared.imageRead) return kImageUnreadable;
  if (compared.pass.end == PassEnd::Unreadable) {
    events->comparison_unreadable(compared.pass.bank, compared.pass.block * protocol::kBlockLength);
  }
  events->comparison_ends(compared.kept, compared.differing, known);
  if (compared.differing.sectors == 0) {
    events->image_already_held();
    return image_held(scope, scope->imageStart);
  }
  if (!known) {
    events->whole_chip_instead(WholeChipReason::SectorsUnknown);
  } else if (chip_erase_is_quicker(map, compared.differing.sectors)) {
    events->whole_chip_instead(WholeChipReason::Quicker);
  } else {
    const SectorSpan span = sectors_from(map, scope->imageStart);
    CartridgeResult result = erase_keeping_below(link, chip, map, span, plan, compared.differing,
                                                 compared.lowestDiffering, scope->imageStart, events);
    if (!is_done(result)) return result;
    const bool erased = image_range_reads_erased(link, scope->imageStart, plan, events);
    const bool keptHeld = erased && kept_sectors_sound(link, map, span, scope, events);
    if (keptHeld) {
      scope->erasedFrom = erased_from(compared.lowestDiffering, scope->imageStart);
      plan->readBack = true;
      return kStepDone;
    }
    if (board_port_gone(link)) return kPortGone;
    events->whole_chip_instead(erased ? WholeChipReason::KeptSectorsChanged : WholeChipReason::NotErased);
  }
  *whole_chip = true;
  plan->sectorsOnly = false;
  scope->compareWith = nullptr;
  scope->quick = false;
  return kStepDone;
}
