// The erase of the image's sectors alone, planned from the chip's CFI table: for --quick all of
// them, for --update those that differ from the image. Whatever the table cannot be trusted for
// turns into the whole chip's erase, told with its reason.
#pragma once

#include <cstdint>

#include "board/link.h"
#include "cartridge/chips.h"
#include "cartridge/erase_scope.h"
#include "cartridge/events.h"
#include "cartridge/sector_map.h"

// --quick: the sectors under the image erased and checked erased. *whole_chip: the chip is to be
// erased whole instead, from this attempt on.
CartridgeResult erase_image_sectors(const BoardLink& link, const Chip& chip, CartridgeEvents* events,
                                    EraseScope* scope, bool* whole_chip);

// --update: the sectors compared with the image first; only those that differ are erased, and
// checked erased. *whole_chip: the chip is to be erased whole instead, and the whole image
// written, from this attempt on.
CartridgeResult erase_what_differs(const BoardLink& link, const Chip& chip, CartridgeEvents* events,
                                   EraseScope* scope, bool* whole_chip);

// ---- The steps both are made of.

// Whether the chip's sectors can be planned by (its table, or its known layout): they describe the
// chip, and a stuck sector cannot hold the run past the chip erase's own limit. Otherwise why not.
bool sector_map_usable(const BoardLink& link, const Chip& chip, SectorMap* map, WholeChipReason* why_not);

bool chip_erase_is_quicker(const SectorMap& map, std::uint32_t sectors);

// The span's sectors, or those of them the plan marks, erased with the flash below the image kept
// through it: read first, and written back if the chip's erase block reached it. count and bytes
// are what is erased; lowest_erased is the first sector erased.
CartridgeResult erase_keeping_below(const BoardLink& link, const Chip& chip, const SectorMap& map,
                                    const SectorSpan& span, const WritePlan* plan, const SectorCount& erased,
                                    std::uint32_t lowest_erased, std::uint32_t image_start, CartridgeEvents* events);

// Whether the image's range reads erased after a quick erase (plan: nullptr), or the sectors the
// plan marks after an update's erase.
bool image_range_reads_erased(const BoardLink& link, std::uint32_t image_start, const WritePlan* plan,
                              CartridgeEvents* events);
