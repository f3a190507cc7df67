// The flash chip: identification and chip erase, repeated until an erase has been seen through,
// the wait for the erase, and the quick erase of the image's sectors from the chip's CFI table.
#include "cartridge/flash_chip.h"

#include <cstring>
#include <initializer_list>

#include "board/cartridge_bus.h"
#include "board/protocol.h"
#include "cartridge/below_image.h"
#include "cartridge/chips.h"
#include "cartridge/differences.h"
#include "cartridge/image_file.h"
#include "cartridge/read_back_time.h"
#include "cartridge/samples.h"
#include "cartridge/update.h"

namespace {

constexpr std::uint16_t kReadTopBankPauseMs = kCommandPauseMs + 20;
using namespace chip_times;

constexpr std::uint16_t kQuerySettleMs = 20;

struct FlashCycle {
  std::uint32_t address;
  std::uint16_t data;
};

constexpr FlashCycle kAutoselectEntry[] = {
    {protocol::kUnlockAddress1, protocol::kUnlockData1},
    {protocol::kUnlockAddress2, protocol::kUnlockData2},
    {protocol::kUnlockAddress1, protocol::kAutoselectCommand},
};
constexpr FlashCycle kReset[] = {{protocol::kUnlockAddress1, protocol::kResetCommand}};
// The erase set-up: two unlock cycles, the set-up command and two more unlock cycles. The chip
// erase's command follows at the first unlock address; a sector erase's inside the sector.
constexpr FlashCycle kEraseSetup[] = {
    {protocol::kUnlockAddress1, protocol::kUnlockData1},
    {protocol::kUnlockAddress2, protocol::kUnlockData2},
    {protocol::kUnlockAddress1, protocol::kEraseSetupCommand},
    {protocol::kUnlockAddress1, protocol::kUnlockData1},
    {protocol::kUnlockAddress2, protocol::kUnlockData2},
};

template <std::size_t N>
void send_cycles(const BoardLink& link, const FlashCycle (&cycles)[N]) {
  for (const FlashCycle& cycle : cycles) ws_flash_command(link, cycle.address, cycle.data);
}

BlockRead read_into(const BoardLink& link, ReadBuffer* buffer) {
  return ws_read_block(link, protocol::kWindowStart, buffer->bytes, kBlockBufferSize);
}

void read_length_error(const BoardLink& link, ReadBuffer* buffer, CartridgeEvents* events) {
  delay_ms(kReadLengthErrorPauseMs);
  com_take_waiting(link, buffer->bytes, kReadChunk);
  events->erase_poll_short();
}

constexpr CartridgeResult kEraseTimedOut{CartridgeEnd::EraseTimedOut, false};
constexpr CartridgeResult kEraseCutOff{CartridgeEnd::EraseTimedOut, true};
constexpr CartridgeResult kPortGone{CartridgeEnd::PortGone, true};
constexpr CartridgeResult kImageUnreadable{CartridgeEnd::RomUnreadableUnerased, false};
constexpr CartridgeResult kBelowUnreadable{CartridgeEnd::BelowUnreadable, false};

// ---- The CFI table.

std::uint32_t word_at(const std::uint8_t* query, std::uint32_t word) { return query[2 * word]; }

std::uint32_t two_words_at(const std::uint8_t* query, std::uint32_t word) {
  return word_at(query, word) | word_at(query, word + 1) << 8;
}

bool has_text(const std::uint8_t* query, std::size_t length, std::uint32_t word, const char* text) {
  for (std::uint32_t i = 0; text[i] != '\0'; ++i) {
    if (2 * (word + i) >= length || word_at(query, word + i) != static_cast<std::uint8_t>(text[i])) return false;
  }
  return true;
}

// The boot sectors' place from the primary vendor table; 0 when the table has none.
std::uint8_t boot_location(const std::uint8_t* query, std::size_t length) {
  std::uint32_t vendor = two_words_at(query, protocol::cfi::kVendorTable);
  std::uint32_t at = vendor + protocol::cfi::kVendorBootLocation;
  if (!has_text(query, length, vendor, "PRI") || 2 * at >= length) return 0;
  return static_cast<std::uint8_t>(word_at(query, at));
}

void reverse_regions(SectorMap* map) {
  for (int i = 0, j = map->regionCount - 1; i < j; ++i, --j) {
    EraseRegion kept = map->regions[i];
    map->regions[i] = map->regions[j];
    map->regions[j] = kept;
  }
}

void read_erase_times(const std::uint8_t* query, SectorMap* map) {
  std::uint32_t typicalLog2 = word_at(query, protocol::cfi::kTypicalBlockEraseLog2Ms);
  std::uint32_t mostLog2 = word_at(query, protocol::cfi::kMaxBlockEraseLog2);
  std::uint32_t chipLog2 = word_at(query, protocol::cfi::kTypicalChipEraseLog2Ms);
  map->typicalSectorMs = typicalLog2 != 0 && typicalLog2 < kTypicalSectorLog2Limit ? 1u << typicalLog2 : 0;
  map->mostSectorMs =
      map->typicalSectorMs != 0 && mostLog2 < kMostSectorFactorLog2Limit ? map->typicalSectorMs << mostLog2 : 0;
  map->typicalChipMs = chipLog2 != 0 && chipLog2 < kTypicalChipLog2Limit ? 1u << chipLog2 : 0;
}

// ---- The quick erase.

std::uint32_t sector_time_out_ms(const SectorMap& map) {
  std::uint32_t most = map.mostSectorMs != 0 ? map.mostSectorMs : kUnstatedSectorMs;
  return kSectorMarginFactor * most + kSectorMarginMs;
}

// Reads the table through the query, with the reset after it. NoTable when no whole answer came
// or it is no table.
MapFrom read_sector_map(const BoardLink& link, SectorMap* map) {
  std::uint8_t query[2 * protocol::cfi::kQueryWords] = {};
  ws_flash_command(link, protocol::cfi::kQueryAddress, protocol::cfi::kQueryCommand);
  delay_ms(kQuerySettleMs);
  bool whole = true;
  for (std::uint32_t offset = 0; offset < sizeof query && whole; offset += protocol::kBlockLength) {
    std::uint8_t got[kBlockBufferSize];
    BlockRead read = ws_read_block_pausing(link, protocol::kWindowStart + offset, kCommandPauseMs, got, sizeof got);
    whole = read.status == BlockStatus::Whole;
    std::memcpy(query + offset, got, protocol::kBlockLength);
  }
  send_cycles(link, kReset);
  delay_ms(kSettlePauseMs);
  if (!whole) return MapFrom::NoTable;
  return sector_map_from_query(query, sizeof query, map);
}

// Polls inside the sector until it reads erased, as the chip erase's poll does, more often.
CartridgeResult wait_for_sector(const BoardLink& link, std::uint32_t address, std::uint32_t time_out_ms,
                                CartridgeEvents* events) {
  const std::uint32_t mostPolls = time_out_ms / (kSectorPollPauseMs + kPollPausesMs) + 1;
  ReadBuffer buffer;
  for (std::uint32_t polls = 0; polls < mostPolls; ++polls) {
    BlockRead read = ws_read_block_pausing(link, address, kCommandPauseMs, buffer.bytes, kBlockBufferSize);
    if (board_port_gone(link)) return kEraseCutOff;
    if (read.count == protocol::kBlockLength && buffer.bytes[0] == protocol::kErasedByte) return kStepDone;
    if (read.count != protocol::kBlockLength) read_length_error(link, &buffer, events);
    delay_ms(kSectorPollPauseMs);
  }
  return kEraseTimedOut;
}

CartridgeResult erase_sector(const BoardLink& link, std::uint32_t start, std::uint32_t time_out_ms,
                             CartridgeEvents* events) {
  const std::uint8_t bank = static_cast<std::uint8_t>(start / protocol::kBankSize);
  const std::uint32_t address = protocol::kWindowStart + start % protocol::kBankSize;
  ws_set_bank(link, protocol::kWindowBankRegister, bank, kCommandPauseMs);
  send_cycles(link, kEraseSetup);
  ws_flash_command(link, address, protocol::kSectorEraseCommand);
  return wait_for_sector(link, address, time_out_ms, events);
}

// The sectors of the span, or those of them the plan marks, one after another; count and bytes
// are what is erased.
CartridgeResult erase_sectors(const BoardLink& link, const SectorMap& map, const SectorSpan& span,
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
    CartridgeResult result = erase_sector(link, start, sector_time_out_ms(map), events);
    if (!is_done(result)) return result;
    events->sector_erased(++done, erased.sectors);
  }
  return kStepDone;
}

// The sectors' erase with the flash below the image kept through it: read first, and written back
// if the chip's erase block reached it.
CartridgeResult erase_keeping_below(const BoardLink& link, const SectorMap& map, const SectorSpan& span,
                                    const WritePlan* plan, const SectorCount& erased, std::uint32_t lowest_erased,
                                    std::uint32_t image_start, CartridgeEvents* events) {
  const BelowImage below = below_reached_by(lowest_erased, image_start);
  const PassResult kept = keep_below(link, below, events);
  if (kept.end == PassEnd::Gone || board_port_gone(link)) return kPortGone;
  if (kept.end != PassEnd::Done) return kBelowUnreadable;
  CartridgeResult result = erase_sectors(link, map, span, plan, erased, events);
  if (!is_done(result)) return result;
  return restore_below(link, below, events);
}

// Whether the table can be planned by: it describes the chip, and a stuck sector cannot hold the
// run past the chip erase's own limit. Otherwise why not.
bool sector_map_usable(const BoardLink& link, SectorMap* map, WholeChipReason* why_not) {
  MapFrom from = read_sector_map(link, map);
  if (from != MapFrom::Table) {
    *why_not = from == MapFrom::NoTable ? WholeChipReason::NoTable : WholeChipReason::TableNoSense;
    return false;
  }
  // A table that promises sector erases longer than a whole chip's may leave one stuck sector
  // holding the run for hours: it is no table to plan by.
  if (map->typicalSectorMs > kChipEraseLimitMs || map->mostSectorMs > kChipEraseLimitMs) {
    *why_not = WholeChipReason::TableTimes;
    return false;
  }
  return true;
}

bool chip_erase_is_quicker(const SectorMap& map, std::uint32_t sectors) {
  std::uint64_t sectorsMs = static_cast<std::uint64_t>(sectors) * map.typicalSectorMs;
  return map.typicalChipMs != 0 && sectorsMs > map.typicalChipMs;
}

// The sectors under the image, when the table tells them and they are quicker than the chip; a
// whole-chip erase is told with its reason otherwise. False: erase the whole chip.
bool plan_sectors(const BoardLink& link, const EraseScope& scope, CartridgeEvents* events, SectorMap* map,
                  SectorSpan* span) {
  WholeChipReason whyNot{};
  if (!sector_map_usable(link, map, &whyNot)) {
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

// Whether the image's range reads erased after a quick erase (plan: nullptr), or the sectors the
// plan marks after an update's erase. A table that does not match the chip (its boot sectors
// elsewhere, sectors twice the real size) leaves old bytes there, which the frames would AND with
// the image. A block that cannot be read whole counts as not erased.
bool image_range_reads_erased(const BoardLink& link, std::uint32_t image_start, const WritePlan* plan,
                              CartridgeEvents* events) {
  struct ReadsErased {
    const WritePlan* plan;
    bool takes(std::uint32_t offset) const { return plan == nullptr || marked_for_writing(*plan, offset); }
    bool passes(std::uint32_t, const std::uint8_t* block) const { return all_erased(block, protocol::kBlockLength); }
  };
  Sampling sampling{-1, {}, events};
  return samples_pass(link, image_start, protocol::kFlashSize, &sampling, ReadsErased{plan});
}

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
  for (std::uint32_t at = from; at < to && at < protocol::kFlashSize; at += kPlanUnitBytes) {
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

// --update: the sectors compared with the image first; only those that differ are erased, and
// checked erased. *whole_chip: the chip is to be erased whole instead, and the whole image
// written, from this attempt on.
CartridgeResult erase_what_differs(const BoardLink& link, CartridgeEvents* events, EraseScope* scope,
                                   bool* whole_chip) {
  if (scope->imageSize == 0) {
    events->nothing_to_erase();
    scope->imageHeld = true;
    scope->erasedFrom = protocol::kFlashSize;
    return kStepDone;
  }
  SectorMap map;
  WholeChipReason whyNot{};
  const bool known = sector_map_usable(link, &map, &whyNot);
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
    scope->imageHeld = true;
    scope->erasedFrom = scope->imageStart;
    return kStepDone;
  }
  if (!known) {
    events->whole_chip_instead(WholeChipReason::SectorsUnknown);
  } else if (chip_erase_is_quicker(map, compared.differing.sectors)) {
    events->whole_chip_instead(WholeChipReason::Quicker);
  } else {
    const SectorSpan span = sectors_from(map, scope->imageStart);
    CartridgeResult result = erase_keeping_below(link, map, span, plan, compared.differing, compared.lowestDiffering,
                                                 scope->imageStart, events);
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

// One identification attempt; an accepted chip is erased and waited for.
CartridgeResult identify_and_erase_once(const BoardLink& link, ReadBuffer* buffer, bool* erase_seen,
                                        CartridgeEvents* events, EraseScope* scope) {
  using namespace protocol;
  set_cartridge_up(link);
  ws_set_bank(link, kWindowBankRegister, kTopBank, kReadTopBankPauseMs);
  read_into(link, buffer);
  events->top_bank_read(buffer->bytes);

  send_cycles(link, kAutoselectEntry);
  delay_ms(kSettlePauseMs);
  ws_flush_rx(link, buffer, events);
  read_into(link, buffer);
  events->ids_read(buffer->bytes);
  std::uint8_t id[kFlashIdLength];
  std::memcpy(id, buffer->bytes, sizeof id);
  send_cycles(link, kReset);
  delay_ms(kSettlePauseMs);

  // A board that went away answers nothing, which reads as a wrong ID: the retries would go on
  // for ever. A chip that answers wrong on a board still there keeps its retries.
  if (board_port_gone(link)) return kPortGone;
  if (!flash_id_accepted(id)) {
    events->ids_rejected();
    return kStepDone;
  }
  SectorMap map;
  SectorSpan span{};
  if (scope->compareWith != nullptr) {
    bool wholeChip = false;
    CartridgeResult result = erase_what_differs(link, events, scope, &wholeChip);
    if (!is_done(result)) return result;
    if (!wholeChip) {
      *erase_seen = true;
      return kStepDone;
    }
  } else if (scope->quick && plan_sectors(link, *scope, events, &map, &span)) {
    if (span.count == 0) {
      events->nothing_to_erase();
      scope->erasedFrom = protocol::kFlashSize;
      *erase_seen = true;
      return kStepDone;
    }
    CartridgeResult result = erase_keeping_below(link, map, span, nullptr, {span.count, span.bytes}, span.start,
                                                 scope->imageStart, events);
    if (!is_done(result)) return result;
    if (image_range_reads_erased(link, scope->imageStart, nullptr, events)) {
      scope->erasedFrom = span.start;
      if (scope->plan != nullptr) scope->plan->readBack = true;
      *erase_seen = true;
      return kStepDone;
    }
    if (board_port_gone(link)) return kPortGone;
    // The table misled: the whole chip, as a plain run erases it, from this attempt on.
    events->whole_chip_instead(WholeChipReason::NotErased);
    scope->quick = false;
  }
  scope->erasedFrom = 0;
  events->chip_erase_begins();
  send_cycles(link, kEraseSetup);
  ws_flash_command(link, protocol::kUnlockAddress1, protocol::kChipEraseCommand);
  delay_ms(kSettlePauseMs);
  ws_set_bank(link, kWindowBankRegister, 0, kCommandPauseMs);
  ws_flush_rx(link, buffer, events);
  return ws_wait_for_flash_chip_erase_ff(link, 1, buffer, erase_seen, events);
}

}  // namespace

CartridgeResult ws_identify_and_erase(const BoardLink& link, CartridgeEvents* events, EraseScope* scope) {
  ReadBuffer buffer;
  bool eraseSeen = false;
  do {
    CartridgeResult result = identify_and_erase_once(link, &buffer, &eraseSeen, events, scope);
    if (!is_done(result)) return result;
  } while (!eraseSeen);
  return kStepDone;
}

CartridgeResult ws_wait_for_flash_chip_erase_ff(const BoardLink& link, std::uint8_t print, ReadBuffer* buffer,
                                                bool* erase_seen, CartridgeEvents* events) {
  std::uint16_t busyReadings = 0;
  for (;;) {
    BlockRead read = ws_read_block_pausing(link, protocol::kWindowStart, kCommandPauseMs, buffer->bytes,
                                           kBlockBufferSize);
    if (board_port_gone(link)) return kEraseCutOff;
    if (read.count != protocol::kBlockLength) {
      read_length_error(link, buffer, events);
      if (!*erase_seen) return kStepDone;
      // The chip has been seen erasing, and nothing may be written before it reads erased: the
      // wait goes on. A failed poll shows no finished erase, so it counts like a busy reading and
      // the time-out still bounds the wait.
      if (++busyReadings > kEraseBusyLimit) return kEraseTimedOut;
      continue;
    }
    if (print != 0) events->erase_poll(buffer->bytes[0]);
    if (buffer->bytes[0] == protocol::kErasedByte) {
      events->erase_finished();
      return kStepDone;
    }
    *erase_seen = true;
    delay_ms(kEraseBusyPauseMs);
    if (++busyReadings > kEraseBusyLimit) return kEraseTimedOut;
  }
}

void ws_flush_rx(const BoardLink& link, ReadBuffer* buffer, CartridgeEvents* events) {
  while (com_read_bytes(link, buffer->bytes, kBlockBufferSize, protocol::kBlockLength).count > 0) {
    events->input_flushed();
    delay_ms(kCommandPauseMs);
  }
  std::memset(buffer->bytes, 0, protocol::kBlockLength);
}

MapFrom sector_map_from_query(const std::uint8_t* query, std::size_t length, SectorMap* map) {
  namespace cfi = protocol::cfi;
  if (!has_text(query, length, cfi::kSignature, "QRY")) return MapFrom::NoTable;
  *map = SectorMap{};
  std::uint32_t count = word_at(query, cfi::kRegionCount);
  if (count == 0 || count > kMostEraseRegions || 2 * (cfi::kRegions + cfi::kWordsPerRegion * count) > length) {
    return MapFrom::NoSense;
  }
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t at = cfi::kRegions + cfi::kWordsPerRegion * i;
    EraseRegion region{two_words_at(query, at) + 1, two_words_at(query, at + 2) * 256};
    if (region.sectorBytes == 0) return MapFrom::NoSense;
    map->regions[i] = region;
    total += static_cast<std::uint64_t>(region.sectors) * region.sectorBytes;
  }
  map->regionCount = static_cast<int>(count);
  if (total != protocol::kFlashSize) return MapFrom::NoSense;
  // A top-boot chip's small sectors are at the top, where its table may list them first.
  bool bootRegionFirst = map->regions[0].sectorBytes < map->regions[count - 1].sectorBytes;
  if (boot_location(query, length) == cfi::kTopBoot && bootRegionFirst) reverse_regions(map);
  read_erase_times(query, map);
  return MapFrom::Table;
}

bool sector_holding(const SectorMap& map, std::uint32_t offset, std::uint32_t* start, std::uint32_t* bytes) {
  std::uint32_t regionStart = 0;
  for (int i = 0; i < map.regionCount; ++i) {
    const EraseRegion& region = map.regions[i];
    std::uint64_t regionEnd = regionStart + static_cast<std::uint64_t>(region.sectors) * region.sectorBytes;
    if (offset < regionEnd) {
      *start = regionStart + (offset - regionStart) / region.sectorBytes * region.sectorBytes;
      *bytes = region.sectorBytes;
      return true;
    }
    regionStart = static_cast<std::uint32_t>(regionEnd);
  }
  return false;
}

SectorSpan sectors_from(const SectorMap& map, std::uint32_t from) {
  SectorSpan span{from, 0, 0};
  std::uint32_t start = 0;
  std::uint32_t bytes = 0;
  if (!sector_holding(map, from, &start, &bytes)) return span;
  span.start = start;
  for (std::uint32_t offset = start; sector_holding(map, offset, &start, &bytes); offset = start + bytes) {
    ++span.count;
    span.bytes += bytes;
  }
  return span;
}
