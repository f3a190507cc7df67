// The quick erase of the image's sectors, from the chip's CFI table.
#include "cartridge/sector_erase.h"

#include <cstring>

#include "board/cartridge_bus.h"
#include "board/protocol.h"
#include "cartridge/below_image.h"
#include "cartridge/cfi.h"
#include "cartridge/differences.h"
#include "cartridge/erase_poll.h"
#include "cartridge/geometry.h"
#include "cartridge/jedec.h"
#include "cartridge/samples.h"

namespace {

constexpr std::uint16_t kQuerySettleMs = 20;
// The margin on the table's longest sector erase: twice it, and a second more.
constexpr std::uint32_t kSectorMarginFactor = 2;
constexpr std::uint32_t kSectorMarginMs = 1000;

constexpr CartridgeResult kPortGone{CartridgeEnd::PortGone, true};
constexpr CartridgeResult kBelowUnreadable{CartridgeEnd::BelowUnreadable, false};

std::uint32_t sector_time_out_ms(const Chip& chip, const SectorMap& map) {
  std::uint32_t most = map.mostSectorMs != 0 ? map.mostSectorMs : chip.times.unstatedSectorMs;
  return kSectorMarginFactor * most + kSectorMarginMs;
}

// Reads the table through the query, with the reset after it; a chip that answers none is
// planned by its known layout, where it has one. NoTable when no whole answer came or it is no
// table, and no layout is known.
MapFrom read_sector_map(const BoardLink& link, const Chip& chip, SectorMap* map) {
  std::uint8_t query[2 * cfi::kQueryWords] = {};
  ws_flash_command(link, cfi::kQueryAddress, cfi::kQueryCommand);
  delay_ms(kQuerySettleMs);
  bool whole = true;
  for (std::uint32_t offset = 0; offset < sizeof query && whole; offset += protocol::kBlockLength) {
    std::uint8_t got[kBlockBufferSize];
    BlockRead read = ws_read_block_pausing(link, protocol::kWindowStart + offset, kCommandPauseMs, got, sizeof got);
    whole = read.status == BlockStatus::Whole;
    std::memcpy(query + offset, got, protocol::kBlockLength);
  }
  jedec::send_cycles(link, jedec::kReset);
  delay_ms(kSettlePauseMs);
  const MapFrom from = whole ? sector_map_from_query(query, sizeof query, chip.trust, map) : MapFrom::NoTable;
  if (from != MapFrom::NoTable) return from;
  return sector_map_from_layout(chip.withoutTable.regions, chip.withoutTable.regionCount, map);
}

CartridgeResult erase_sector(const BoardLink& link, const Chip& chip, std::uint32_t start, std::uint32_t time_out_ms,
                             CartridgeEvents* events) {
  const std::uint32_t address = cart::window_address(start);
  ws_set_bank(link, protocol::kWindowBankRegister, cart::bank_of(start), kCommandPauseMs);
  jedec::send_cycles(link, jedec::kEraseSetup);
  ws_flash_command(link, address, jedec::kSectorEraseCommand);
  return wait_for_sector(link, address, time_out_ms, chip.times, events);
}

// The sectors of the span, or those of them the plan marks, one after another; count and bytes
// are what is erased.
CartridgeResult erase_sectors(const BoardLink& link, const Chip& chip, const SectorMap& map, const SectorSpan& span,
                              const WritePlan* plan, const SectorCount& erased, CartridgeEvents* events) {
  events->sector_erase_begins(erased.sectors, erased.bytes);
  std::uint32_t offset = span.start;
  std::uint32_t done = 0;
  for (std::uint32_t sector = 0; sector < span.count; ++sector) {
    std::uint32_t start = 0;
    std::uint32_t bytes = 0;
    if (!sector_holding(map, offset, &start, &bytes)) break;
    offset = start + bytes;
    if (plan != nullptr && !marked_for_writing(*plan, start)) continue;
    CartridgeResult result = erase_sector(link, chip, start, sector_time_out_ms(chip, map), events);
    if (!is_done(result)) return result;
    events->sector_erased(++done, erased.sectors);
  }
  return kStepDone;
}

// The sectors under the image, when the table tells them and they are quicker than the chip; a
// whole-chip erase is told with its reason otherwise. False: erase the whole chip.
bool plan_sectors(const BoardLink& link, const Chip& chip, const EraseScope& scope, CartridgeEvents* events,
                  SectorMap* map, SectorSpan* span) {
  WholeChipReason whyNot{};
  if (!sector_map_usable(link, chip, map, &whyNot)) {
    events->whole_chip_instead(whyNot);
    return false;
  }
  *span = sectors_from(*map, scope.imageStart);
  if (chip_erase_is_quicker(*map, span->count)) {
    events->whole_chip_instead(WholeChipReason::Quicker);
    return false;
  }
  return true;
}

}  // namespace

bool sector_map_usable(const BoardLink& link, const Chip& chip, SectorMap* map, WholeChipReason* why_not) {
  MapFrom from = read_sector_map(link, chip, map);
  if (from != MapFrom::Table) {
    *why_not = from == MapFrom::NoTable ? WholeChipReason::NoTable : WholeChipReason::TableNoSense;
    return false;
  }
  // A table that promises sector erases longer than a whole chip's may leave one stuck sector
  // holding the run for hours: it is no table to plan by.
  const std::uint32_t limitMs = chip_erase_limit_ms(chip.times);
  if (map->typicalSectorMs > limitMs || map->mostSectorMs > limitMs) {
    *why_not = WholeChipReason::TableTimes;
    return false;
  }
  return true;
}

bool chip_erase_is_quicker(const SectorMap& map, std::uint32_t sectors) {
  std::uint64_t sectorsMs = static_cast<std::uint64_t>(sectors) * map.typicalSectorMs;
  return map.typicalChipMs != 0 && sectorsMs > map.typicalChipMs;
}

CartridgeResult erase_keeping_below(const BoardLink& link, const Chip& chip, const SectorMap& map,
                                    const SectorSpan& span, const WritePlan* plan, const SectorCount& erased,
                                    std::uint32_t lowest_erased, std::uint32_t image_start, CartridgeEvents* events) {
  const BelowImage below = below_reached_by(lowest_erased, image_start);
  const PassResult kept = keep_below(link, below, events);
  if (kept.end == PassEnd::Gone || board_port_gone(link)) return kPortGone;
  if (kept.end != PassEnd::Done) return kBelowUnreadable;
  CartridgeResult result = erase_sectors(link, chip, map, span, plan, erased, events);
  if (!is_done(result)) return result;
  return restore_below(link, below, events);
}

// A table that does not match the chip (its boot sectors elsewhere, sectors twice the real size)
// leaves old bytes there, which the frames would AND with the image. A block that cannot be read
// whole counts as not erased.
bool image_range_reads_erased(const BoardLink& link, std::uint32_t image_start, const WritePlan* plan,
                              CartridgeEvents* events) {
  struct ReadsErased {
    const WritePlan* plan;
    bool takes(std::uint32_t offset) const { return plan == nullptr || marked_for_writing(*plan, offset); }
    bool passes(std::uint32_t, const std::uint8_t* block) const { return all_erased(block, protocol::kBlockLength); }
  };
  Sampling sampling{-1, {}, events};
  return samples_pass(link, image_start, cart::kFlashSize, &sampling, ReadsErased{plan});
}

CartridgeResult erase_image_sectors(const BoardLink& link, const Chip& chip, CartridgeEvents* events,
                                    EraseScope* scope, bool* whole_chip) {
  SectorMap map;
  SectorSpan span{};
  if (!plan_sectors(link, chip, *scope, events, &map, &span)) {
    *whole_chip = true;
    return kStepDone;
  }
  if (span.count == 0) {
    events->nothing_to_erase();
    scope->erasedFrom = cart::kFlashSize;
    return kStepDone;
  }
  CartridgeResult result = erase_keeping_below(link, chip, map, span, nullptr, {span.count, span.bytes}, span.start,
                                               scope->imageStart, events);
  if (!is_done(result)) return result;
  if (image_range_reads_erased(link, scope->imageStart, nullptr, events)) {
    scope->erasedFrom = span.start;
    if (scope->plan != nullptr) scope->plan->readBack = true;
    return kStepDone;
  }
  if (board_port_gone(link)) return kPortGone;
  // The table misled: the whole chip, as a plain run erases it, from this attempt on.
  events->whole_chip_instead(WholeChipReason::NotErased);
  scope->quick = false;
  *whole_chip = true;
  return kStepDone;
}
