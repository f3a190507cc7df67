// The cartridge read into a file (--read): the top banks block by block, each bank handed on
// whole, the image's sums as it goes, and a spot check of what was taken before it is kept.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/link.h"
#include "board/protocol.h"
#include "cartridge/events.h"
#include "cartridge/geometry.h"
#include "cartridge/image_sums.h"
#include "cartridge/pass_result.h"

// Where the dump's banks go, each once whole.
class BankKeeper {
 public:
  // False stops the reading: the bank could not be kept.
  virtual bool keep(const std::uint8_t* bank, std::size_t length) = 0;

 protected:
  ~BankKeeper() = default;
};

// What a dump holds while it is read: 64 KiB for the bank under way, the sums, and the spots.
struct Dump {
  std::uint8_t bankData[cart::kBankSize];
  bool kept;
  ImageSums sums;
  // One block of every bank as it was taken, for the spot check.
  std::uint8_t spots[cart::kBankCount][protocol::kBlockLength];
};

// Reads the top banks of the cartridge, handing each to the keeper once whole. dump->kept is false
// once it has refused a bank. Each block taken is told as done.
PassResult ws_read_dump(const BoardLink& link, std::uint32_t banks, BankKeeper& keeper, Dump* dump,
                        CartridgeEvents* events);

// A dump is checked before it is kept: one block of every bank read again, at another moment and
// after a new bank select, must read as it was taken. A spot that reads otherwise is read with
// every care, twice; the dump stands only if that agrees. The first bank that does not, from
// first_bank up: its number, or -1 when every one agrees.
int ws_first_disagreeing_bank(const BoardLink& link, const Dump& dump, std::uint32_t first_bank);
// The offset in its bank of the block the spot check reads.
std::uint32_t spot_offset(std::uint32_t bank);

// The ROM size the cartridge's own footer names (its last 16 bytes, read with every care); 0
// when it cannot be read or names more than the flash holds.
std::uint32_t ws_footer_size(const BoardLink& link);
