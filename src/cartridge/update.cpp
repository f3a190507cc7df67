// --update's comparison, as a consumer of the pass reader: the blocks of each sector against the
// image, up to the first that differs; then the rest of that sector passed over.
#include "cartridge/update.h"

#include <cstring>

#include "cartridge/geometry.h"
#include "cartridge/image_file.h"
#include "cartridge/pass_reader.h"
#include "cartridge/programming.h"

namespace {

// Differences confirmed in a row after which a fast read's difference is taken as it is: a
// confirmation costs some 50 ms, a needless erase of a sector and its frames some 1.5 s, and a
// board that does not keep up shows it well before the fourth.
constexpr std::uint32_t kTrustAfterConfirmed = 4;

struct Stretch {
  std::uint32_t start;
  std::uint32_t bytes;
};

// The sector that holds offset; where the sectors are not known, the image's range as one.
Stretch stretch_holding(const SectorMap* map, std::uint32_t image_start, std::uint32_t offset) {
  Stretch stretch{image_start, cart::kFlashSize - image_start};
  if (map != nullptr) sector_holding(*map, offset, &stretch.start, &stretch.bytes);
  return stretch;
}

class Comparing final : public PassConsumer {
 public:
  Comparing(std::FILE* file, std::uint32_t size, const SectorMap* map, CartridgeEvents* events, WritePlan* plan,
            Comparison* result)
      : file_(file),
        size_(size),
        imageStart_(image_start(size)),
        map_(map),
        events_(events),
        plan_(plan),
        result_(result) {}

  bool take(PassReader& reader, std::uint8_t bank, std::uint32_t block,
            const std::uint8_t (&data)[protocol::kBlockLength]) override {
    const std::uint32_t offset = bank * cart::kBankSize + block * protocol::kBlockLength;
    // A block read before its sector was found to differ: that sector is settled.
    if (offset < passedOverUntil_) return true;
    std::uint8_t expected[protocol::kBlockLength];
    if (!image_block(file_, size_, offset - imageStart_, expected)) {
      result_->imageRead = false;
      return false;
    }
    comparedUntil_ = offset + protocol::kBlockLength;
    if (std::memcmp(data, expected, protocol::kBlockLength) == 0 || contradicted(reader, bank, block, expected)) {
      events_->block_done();
      return true;
    }
    const Stretch sector = stretch_holding(map_, imageStart_, offset);
    mark_differing(sector);
    const std::uint32_t end = sector.start + sector.bytes;
    reader.pass_over_until(end);
    passedOverUntil_ = end;
    events_->blocks_passed_over((end - offset) / protocol::kBlockLength);
    return true;
  }

  // The pass ended early on a block no read brought whole: the sector not yet settled, and every
  // one after it, is written.
  void mark_the_rest() {
    std::uint32_t from = comparedUntil_ > passedOverUntil_ ? comparedUntil_ : passedOverUntil_;
    if (from < imageStart_) from = imageStart_;
    while (from < cart::kFlashSize) {
      const Stretch sector = stretch_holding(map_, imageStart_, from);
      if (sector.start + sector.bytes <= from) break;
      mark_differing(sector);
      from = sector.start + sector.bytes;
    }
  }

 private:
  // A difference a fast read shows is read again with every care, which costs far less than an
  // erase and a sector of frames: a read that contradicts it shows a board that does not keep up,
  // and the pass goes on paced. Once differences have been confirmed a few times in a row (another
  // game), the fast reads are trusted: a difference costs at most an erase that was not needed.
  bool contradicted(PassReader& reader, std::uint8_t bank, std::uint32_t block,
                    const std::uint8_t (&expected)[protocol::kBlockLength]) {
    if (confirmedInARow_ >= kTrustAfterConfirmed) return false;
    std::uint8_t again[protocol::kBlockLength];
    if (!reader.reread_in_pass(bank, block, again) || std::memcmp(again, expected, protocol::kBlockLength) != 0) {
      ++confirmedInARow_;
      return false;
    }
    confirmedInARow_ = 0;
    reader.go_paced();
    return true;
  }

  void mark_differing(const Stretch& sector) {
    mark_for_writing(plan_, sector.start, sector.bytes);
    if (sector.start < result_->lowestDiffering) result_->lowestDiffering = sector.start;
  }

  std::FILE* file_;
  std::uint32_t size_;
  std::uint32_t imageStart_;
  const SectorMap* map_;
  CartridgeEvents* events_;
  WritePlan* plan_;
  Comparison* result_;
  std::uint32_t passedOverUntil_ = 0;  // the end of the last sector found to differ
  std::uint32_t comparedUntil_ = 0;    // the end of the last block compared
  std::uint32_t confirmedInARow_ = 0;
};

// Counts the sectors under the image as the plan marks them.
void count_sectors(const SectorMap* map, std::uint32_t image_start, const WritePlan& plan, Comparison* result) {
  for (std::uint32_t offset = image_start; offset < cart::kFlashSize;) {
    const Stretch sector = stretch_holding(map, image_start, offset);
    if (sector.start + sector.bytes <= offset) break;
    SectorCount& count = marked_for_writing(plan, sector.start > image_start ? sector.start : image_start)
                             ? result->differing
                             : result->kept;
    ++count.sectors;
    count.bytes += sector.bytes;
    offset = sector.start + sector.bytes;
  }
}

}  // namespace

std::uint32_t comparison_blocks(std::uint32_t size) { return image_banks(size) * cart::kBlocksPerBank; }

Comparison compare_with_image(const BoardLink& link, std::FILE* file, std::uint32_t size, const SectorMap* map,
                              CartridgeEvents* events, WritePlan* plan) {
  Comparison result;
  const std::uint32_t lowerBanks = cart::kBankCount - image_banks(size);
  const std::uint32_t imageStart = image_start(size);
  events->comparison_begins(comparison_blocks(size), image_banks(size),
                            pass_seconds(link, comparison_blocks(size), image_banks(size), false));
  Comparing comparing(file, size, map, events, plan, &result);
  const PassRange ranges[] = {{lowerBanks, cart::kBankCount, cart::kBlocksPerBank}};
  result.pass = PassReader(link, events).run(ranges, 1, comparing);
  if (result.pass.end == PassEnd::Unreadable) comparing.mark_the_rest();
  count_sectors(map, imageStart, *plan, &result);
  return result;
}
