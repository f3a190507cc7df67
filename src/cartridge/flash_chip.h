// The cartridge's flash chip: its identification, the chip erase and its poll, and for a quick
// erase the chip's own CFI table, its sector map and the sector erase of the image's banks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "board/channel.h"
#include "board/link.h"
#include "cartridge/events.h"
#include "cartridge/write_plan.h"

// The bytes the identification lines show. They are shown after reads whose count is not
// checked, so a short read shows what an earlier read left: the buffer lives for the whole
// identification and erase, across its attempts.
struct ReadBuffer {
  std::uint8_t bytes[kBlockBufferSize] = {};
};

// What the erase before the writing covers. The plain run erases the whole chip; a quick one only
// the sectors under the image, from imageStart (a flash offset, bank 0 first) to the top.
struct EraseScope {
  bool quick = false;
  std::uint32_t imageStart = 0;
  // Set by the erase: where the erased part begins. 0 when the whole chip was erased; a sector
  // that holds the image's start may begin below it.
  std::uint32_t erasedFrom = 0;
  // --update: the image (imageSize bytes) that the sectors under it are compared with before
  // anything is erased, and the writing's plan, in which the erase leaves the sectors to write.
  // nullptr: no comparison. The erase sets imageHeld when every sector already holds the image.
  std::FILE* compareWith = nullptr;
  std::uint32_t imageSize = 0;
  WritePlan* plan = nullptr;
  bool imageHeld = false;
};

// Identifies the chip and erases it; repeats until an erase has been seen through. Ends with
// EraseTimedOut when an erase does not finish.
CartridgeResult ws_identify_and_erase(const BoardLink& link, CartridgeEvents* events, EraseScope* scope);

// Polls until the chip reads erased. *erase_seen turns true once the chip has been seen busy
// erasing; a short read before that returns at once (the attempt is made again), after it
// counts as a busy reading. Ends after 400 busy readings or when the port goes away. With print
// 1 every poll's byte is told.
CartridgeResult ws_wait_for_flash_chip_erase_ff(const BoardLink& link, std::uint8_t print, ReadBuffer* buffer,
                                                bool* erase_seen, CartridgeEvents* events);

// Reads until nothing more comes, telling each read that brought bytes, then clears the first 64
// bytes of the buffer.
void ws_flush_rx(const BoardLink& link, ReadBuffer* buffer, CartridgeEvents* events);

// ---- The sector map, from the chip's CFI table.
constexpr int kMostEraseRegions = 8;
struct EraseRegion {
  std::uint32_t sectors;
  std::uint32_t sectorBytes;
};
struct SectorMap {
  int regionCount = 0;
  EraseRegion regions[kMostEraseRegions] = {};  // in address order, from offset 0 up
  std::uint32_t typicalSectorMs = 0;
  std::uint32_t mostSectorMs = 0;
  std::uint32_t typicalChipMs = 0;  // 0: the table gives none
};
enum class MapFrom { Table, NoTable, NoSense };

// The map a CFI query's bytes describe (query[2 * word] holds the word's byte), checked: it must
// cover exactly 8 MiB, with no region of 0 bytes. A top-boot chip's table may list its boot
// region first; its regions are put in address order, the small boot sectors at the top.
MapFrom sector_map_from_query(const std::uint8_t* query, std::size_t length, SectorMap* map);

// The sector that holds a flash offset: its start and size. False past the map.
bool sector_holding(const SectorMap& map, std::uint32_t offset, std::uint32_t* start, std::uint32_t* bytes);

// The sectors that hold any byte from offset from to the top of the chip.
struct SectorSpan {
  std::uint32_t start;  // the first one's
  std::uint32_t count;
  std::uint32_t bytes;
};
SectorSpan sectors_from(const SectorMap& map, std::uint32_t from);
