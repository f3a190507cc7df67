// The flash below the image, kept through a sector erase that reaches further than its table says.
#include "cartridge/below_image.h"

#include <cstring>

#include "cartridge/differences.h"
#include "cartridge/programming.h"

namespace {

// The bytes kept: below the image there is never more than one erase block less one sector.
std::uint8_t gKept[kWidestEraseBlock];

constexpr CartridgeResult kNotKept{CartridgeEnd::BelowNotKept, false};
constexpr CartridgeResult kGone{CartridgeEnd::PortGone, true};

std::uint32_t kept_index(const BelowImage& below, std::uint8_t bank, std::uint32_t block) {
  return bank * protocol::kBankSize + block * protocol::kBlockLength - below.from;
}

class Keeping final : public PassConsumer {
 public:
  explicit Keeping(const BelowImage& below) : below_(below) {}
  bool take(PassReader&, std::uint8_t bank, std::uint32_t block,
            const std::uint8_t (&data)[protocol::kBlockLength]) override {
    std::memcpy(gKept + kept_index(below_, bank, block), data, protocol::kBlockLength);
    return true;
  }

 private:
  const BelowImage& below_;
};

// What the stretch reads as, against what was kept.
class Checking final : public PassConsumer {
 public:
  explicit Checking(const BelowImage& below) : below_(below) {}
  bool take(PassReader&, std::uint8_t bank, std::uint32_t block,
            const std::uint8_t (&data)[protocol::kBlockLength]) override {
    if (std::memcmp(gKept + kept_index(below_, bank, block), data, protocol::kBlockLength) != 0) same = false;
    if (!all_erased(data, protocol::kBlockLength)) erased = false;
    return true;
  }
  bool same = true;
  bool erased = true;

 private:
  const BelowImage& below_;
};

PassResult read_below(const BoardLink& link, const BelowImage& below, PassConsumer& consumer) {
  const std::uint32_t firstBank = below.from / protocol::kBankSize;
  const std::uint32_t endBank = (below.from + below.bytes) / protocol::kBankSize;
  const PassRange range{firstBank, endBank, protocol::kBlocksPerBank};
  return PassReader(link, nullptr).run(&range, 1, consumer);
}

CartridgeResult ended(const PassResult& pass) { return pass.end == PassEnd::Gone ? kGone : kNotKept; }

}  // namespace

BelowImage below_reached_by(std::uint32_t lowest_erased, std::uint32_t image_start) {
  const std::uint32_t blockStart = lowest_erased / kWidestEraseBlock * kWidestEraseBlock;
  const std::uint32_t top = lowest_erased < image_start ? lowest_erased : image_start;
  if (blockStart >= top) return {};
  const std::uint32_t from = blockStart / protocol::kBankSize * protocol::kBankSize;
  const std::uint32_t end = top / protocol::kBankSize * protocol::kBankSize;
  return end > from ? BelowImage{from, end - from} : BelowImage{};
}

PassResult keep_below(const BoardLink& link, const BelowImage& below) {
  if (below.bytes == 0) return PassResult::done();
  Keeping keeping(below);
  return read_below(link, below, keeping);
}

CartridgeResult restore_below(const BoardLink& link, const BelowImage& below, CartridgeEvents* events) {
  if (below.bytes == 0) return kStepDone;
  Checking after(below);
  PassResult pass = read_below(link, below, after);
  if (pass.end != PassEnd::Done) return ended(pass);
  if (after.same) return kStepDone;
  // Programming only clears bits: what was not erased cannot be written back.
  if (!after.erased) return kNotKept;
  events->erase_took_below(below.bytes);
  CartridgeResult written = ws_program_bytes(link, below.from, gKept, below.bytes);
  if (!is_done(written)) return written;
  Checking again(below);
  pass = read_below(link, below, again);
  if (pass.end != PassEnd::Done) return ended(pass);
  return again.same ? kStepDone : kNotKept;
}
