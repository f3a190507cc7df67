// What a sector erase may take with it below the image. A chip whose erase blocks are larger
// than its CFI table's sectors erases, with the image's first sector, the flash beside it in the
// same block: the banks below the image that --quick and --update promise to keep. That flash is
// read before the erase and, if the erase took it, written back as it was.
#pragma once

#include <cstdint>

#include "board/link.h"
#include "cartridge/events.h"
#include "cartridge/pass_result.h"

// The widest erase block a chip of this cartridge may have: the reach of one sector's erase.
constexpr std::uint32_t kWidestEraseBlock = 128 * 1024;

// A stretch of flash below the image, whole banks (flash offsets, bank 0 first). Empty when no
// erase block that holds the lowest sector erased reaches below the image.
struct BelowImage {
  std::uint32_t from = 0;
  std::uint32_t bytes = 0;
};

// The flash below image_start that the erase block holding lowest_erased covers.
BelowImage below_reached_by(std::uint32_t lowest_erased, std::uint32_t image_start);

// Reads the stretch and keeps its bytes until the next call: one cartridge is erased at a time.
PassResult keep_below(const BoardLink& link, const BelowImage& below, CartridgeEvents* events);

// After the erase: the stretch read again. Unchanged, done. Erased by the erase, told, written
// back from what was kept and read once more. Anything else, or a read that does not come whole,
// ends with BelowNotKept.
CartridgeResult restore_below(const BoardLink& link, const BelowImage& below, CartridgeEvents* events);
