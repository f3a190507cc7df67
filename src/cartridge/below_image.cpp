// The flash below the image, kept through a sector erase that reaches further than its table says.
#include "cartridge/below_image.h"

#include <cstring>

#include "cartridge/differences.h"
#include "cartridge/geometry.h"
#include "cartridge/pass_reader.h"
#include "cartridge/programming.h"
#include "cartridge/read_back_time.h"
#include "cartridge/samples.h"

namespace {

// The bytes kept: below the image there is never more than one erase block less one sector.
std::uint8_t gKept[kWidestEraseBlock];

constexpr CartridgeResult kNotKept{CartridgeEnd::BelowNotKept, false};
constexpr CartridgeResult kGone{CartridgeEnd::PortGone, true};

std::uint32_t kept_index(const BelowImage& below, std::uint8_t bank, std::uint32_t block) {
  return bank * cart::kBankSize + block * protocol::kBlockLength - below.from;
}

// A read of the stretch has no bar: once it has taken 2 s, one line says what the rest takes.
class BelowRead : public PassConsumer {
 public:
  BelowRead(const BelowImage& below, CartridgeEvents* events) : below_(below), events_(events) {}

 protected:
  ~BelowRead() = default;
  void tell_time(const PassReader& reader) {
    note_pass_read_back(&time_, reader.answered_us(), ++taken_, below_.bytes / protocol::kBlockLength, events_);
  }
  const BelowImage& below_;

 private:
  CartridgeEvents* events_;
  std::uint32_t taken_ = 0;
  ReadBackTime time_;
};

class Keeping final : public BelowRead {
 public:
  using BelowRead::BelowRead;
  bool take(PassReader& reader, std::uint8_t bank, std::uint32_t block,
            const std::uint8_t (&data)[protocol::kBlockLength]) override {
    std::memcpy(gKept + kept_index(below_, bank, block), data, protocol::kBlockLength);
    tell_time(reader);
    return true;
  }
};

// What the stretch reads as, against what was kept.
class Checking final : public BelowRead {
 public:
  using BelowRead::BelowRead;
  bool take(PassReader& reader, std::uint8_t bank, std::uint32_t block,
            const std::uint8_t (&data)[protocol::kBlockLength]) override {
    if (std::memcmp(gKept + kept_index(below_, bank, block), data, protocol::kBlockLength) != 0) same = false;
    tell_time(reader);
    return true;
  }
  bool same = true;
};

PassResult read_below(const BoardLink& link, const BelowImage& below, PassConsumer& consumer,
                      CartridgeEvents* events) {
  const std::uint32_t firstBank = below.from / cart::kBankSize;
  const std::uint32_t endBank = (below.from + below.bytes) / cart::kBankSize;
  const PassRange range{firstBank, endBank, cart::kBlocksPerBank};
  return PassReader(link, events).run(&range, 1, consumer);
}

CartridgeResult ended(const PassResult& pass) { return pass.end == PassEnd::Gone ? kGone : kNotKept; }

}  // namespace

BelowImage below_reached_by(std::uint32_t lowest_erased, std::uint32_t image_start) {
  const std::uint32_t blockStart = lowest_erased / kWidestEraseBlock * kWidestEraseBlock;
  const std::uint32_t top = lowest_erased < image_start ? lowest_erased : image_start;
  if (blockStart >= top) return {};
  const std::uint32_t from = blockStart / cart::kBankSize * cart::kBankSize;
  const std::uint32_t end = top / cart::kBankSize * cart::kBankSize;
  return end > from ? BelowImage{from, end - from} : BelowImage{};
}

PassResult keep_below(const BoardLink& link, const BelowImage& below, CartridgeEvents* events) {
  if (below.bytes == 0) return PassResult::done();
  Keeping keeping(below, events);
  return read_below(link, below, keeping, events);
}

CartridgeResult restore_below(const BoardLink& link, const BelowImage& below, CartridgeEvents* events) {
  if (below.bytes == 0) return kStepDone;
  // An erase block is erased whole or not at all: its samples show which.
  struct Reads {
    const BelowImage& below;
    bool same = true;
    bool erased = true;
    bool takes(std::uint32_t) const { return true; }
    bool passes(std::uint32_t offset, const std::uint8_t* block) {
      same = same && std::memcmp(gKept + offset - below.from, block, protocol::kBlockLength) == 0;
      erased = erased && all_erased(block, protocol::kBlockLength);
      return same || erased;
    }
  };
  Reads after{below};
  Sampling sampling{-1, {}, events};
  const bool read = samples_pass(link, below.from, below.from + below.bytes, &sampling, after);
  if (board_port_gone(link)) return kGone;
  if (read && after.same) return kStepDone;
  // Programming only clears bits: what was not erased cannot be written back.
  if (!read || !after.erased) return kNotKept;
  events->erase_took_below(below.bytes);
  CartridgeResult written = ws_program_bytes(link, below.from, gKept, below.bytes);
  if (!is_done(written)) return written;
  // Written back: every block read again, as the dump reads it.
  Checking again(below, events);
  const PassResult pass = read_below(link, below, again, events);
  if (pass.end != PassEnd::Done) return ended(pass);
  return again.same ? kStepDone : kNotKept;
}
