// The check of the cartridge against the image: the expected bytes of each block, the careful
// re-read that confirms a difference, and the folds a difference may point to.
#include "cartridge/verification.h"

#include <cstring>

#include "board/cartridge_bus.h"
#include "cartridge/geometry.h"
#include "cartridge/image_file.h"
#include "cartridge/jedec.h"
#include "cartridge/pass_reader.h"
#include "cartridge/programming.h"

namespace {

// After this many differences in a row that careful reads confirmed, the fast reads are trusted:
// a failed pass takes little more than a clean one.
constexpr std::uint32_t kTrustAfterConfirmed = 16;

struct Verify {
  std::FILE* file;
  std::uint32_t size;
  std::uint32_t lowerBanks;
  const BanksBelow* below;
  CartridgeEvents* events;
  VerifyResult* result;
  // Differences a careful read confirmed since the last one it contradicted.
  std::uint32_t confirmedInARow = 0;
};

// The sample of the banks below: their first blocks kept as they read.
class Sampling final : public PassConsumer {
 public:
  explicit Sampling(BanksBelow* below) : below_(below) {}
  bool take(PassReader&, std::uint8_t bank, std::uint32_t, const std::uint8_t (&data)[protocol::kBlockLength]) override {
    std::memcpy(below_->first[bank], data, protocol::kBlockLength);
    return true;
  }

 private:
  BanksBelow* below_;
};

// The image bank whose first block a lower bank holds, through one bank bit that does not reach
// the cartridge: that bit, or -1. Reads the image's first blocks from the file, nothing from the
// board.
int fold_bit(Verify* verify, std::uint8_t bank, const std::uint8_t* got) {
  for (int bit = 0; bit < cart::kBankBits; ++bit) {
    std::uint32_t partner = static_cast<std::uint32_t>(bank ^ (1 << bit));
    if (partner < verify->lowerBanks || partner >= cart::kBankCount) continue;
    std::uint8_t written[protocol::kBlockLength];
    std::uint32_t offset = (partner - verify->lowerBanks) * cart::kBankSize;
    if (!image_block(verify->file, verify->size, offset, written)) return -1;
    if (std::memcmp(written, got, protocol::kBlockLength) == 0) return bit;
  }
  return -1;
}

// The bank bit through which an image block reads its own and its partner's bytes ANDed, as when
// two image banks are written into one: that bit, or -1.
int and_fold_bit(Verify* verify, std::uint8_t bank, std::uint32_t block, const std::uint8_t* got,
                 const std::uint8_t* expected) {
  for (int bit = 0; bit < cart::kBankBits; ++bit) {
    std::uint32_t partner = static_cast<std::uint32_t>(bank ^ (1 << bit));
    if (partner < verify->lowerBanks || partner >= cart::kBankCount) continue;
    std::uint8_t other[protocol::kBlockLength];
    std::uint32_t offset = (partner - verify->lowerBanks) * cart::kBankSize + block * protocol::kBlockLength;
    if (!image_block(verify->file, verify->size, offset, other)) return -1;
    bool anded = true;
    for (int i = 0; i < protocol::kBlockLength && anded; ++i) anded = got[i] == (expected[i] & other[i]);
    if (anded) return bit;
  }
  return -1;
}

void note_block(Verify* verify, std::uint8_t bank, std::uint32_t block, const std::uint8_t* got,
                const std::uint8_t* expected, bool differs) {
  Differences* differences = &verify->result->differences;
  const bool image = bank >= verify->lowerBanks;
  if (!differs) {
    note_match(differences, bank, image);
    return;
  }
  if (image) {
    note_difference(differences, bank, block * protocol::kBlockLength, got, expected, protocol::kBlockLength);
    note_and_fold(differences, and_fold_bit(verify, bank, block, got, expected));
    return;
  }
  int fold = fold_bit(verify, bank, got);
  if (fold >= 0) {
    note_fold(differences, bank, fold);
  } else {
    note_below(differences, bank);
  }
}

enum class Confirmation { Differs, Matches, Unreadable };

// A difference counts once a careful re-read shows it too, and then with the bytes that read
// showed; a re-read that contradicts the fast one shows a board that does not keep up. A re-read
// that never comes whole is a block that cannot be read, never a difference.
Confirmation confirm_difference(Verify* verify, PassReader& reader, std::uint8_t bank, std::uint32_t block,
                                const std::uint8_t* expected, std::uint8_t (&got)[protocol::kBlockLength]) {
  if (verify->confirmedInARow >= kTrustAfterConfirmed) return Confirmation::Differs;
  if (!reader.reread_in_pass(bank, block, got)) return Confirmation::Unreadable;
  if (std::memcmp(got, expected, protocol::kBlockLength) != 0) {
    ++verify->confirmedInARow;
    return Confirmation::Differs;
  }
  verify->confirmedInARow = 0;
  reader.go_paced();
  return Confirmation::Matches;
}

// What a block must read: the image's bytes in its banks; below them erased flash, or what a
// quick erase left there. A bank address line that does not reach the cartridge folds an image
// bank onto one of those: it then reads image data instead.
void expected_block(Verify* verify, std::uint8_t bank, std::uint32_t block, std::uint8_t* expected) {
  VerifyResult* result = verify->result;
  if (bank >= verify->lowerBanks) {
    std::uint32_t offset = (bank - verify->lowerBanks) * cart::kBankSize + block * protocol::kBlockLength;
    result->imageRead = result->imageRead && image_block(verify->file, verify->size, offset, expected);
    return;
  }
  const BanksBelow* below = verify->below;
  bool kept = below != nullptr && below->sampled && bank * cart::kBankSize < below->erasedFrom;
  if (kept) {
    std::memcpy(expected, below->first[bank], protocol::kBlockLength);
  } else {
    std::memset(expected, jedec::kErasedByte, protocol::kBlockLength);
  }
}

bool check_block(Verify* verify, PassReader& reader, std::uint8_t bank, std::uint32_t block,
                 const std::uint8_t (&data)[protocol::kBlockLength]) {
  VerifyResult* result = verify->result;
  std::uint8_t expected[protocol::kBlockLength];
  expected_block(verify, bank, block, expected);
  ++result->blocks;
  std::uint8_t got[protocol::kBlockLength];
  std::memcpy(got, data, sizeof got);
  Confirmation confirmation = std::memcmp(data, expected, protocol::kBlockLength) == 0
                                  ? Confirmation::Matches
                                  : confirm_difference(verify, reader, bank, block, expected, got);
  if (confirmation == Confirmation::Unreadable) {
    result->unreadable = true;
    result->unreadableBank = bank;
    result->unreadableOffset = block * protocol::kBlockLength;
    return false;
  }
  bool differs = confirmation == Confirmation::Differs;
  if (differs && result->bad++ == 0) {
    result->firstBadBank = bank;
    result->firstBadOffset = block * protocol::kBlockLength;
  }
  note_block(verify, bank, block, got, expected, differs);
  verify->events->block_done();
  return true;
}

// The verification as the pass's consumer.
class Checking final : public PassConsumer {
 public:
  explicit Checking(Verify* verify) : verify_(verify) {}
  bool take(PassReader& reader, std::uint8_t bank, std::uint32_t block,
            const std::uint8_t (&data)[protocol::kBlockLength]) override {
    return check_block(verify_, reader, bank, block, data);
  }

 private:
  Verify* verify_;
};

}  // namespace

PassResult ws_sample_banks_below(const BoardLink& link, std::uint32_t size, BanksBelow* below,
                                 CartridgeEvents* events) {
  const std::uint32_t lowerBanks = cart::kBankCount - image_banks(size);
  ready_cartridge_bus(link);
  const PassRange ranges[] = {{0, lowerBanks, 1}};
  Sampling sampling(below);
  PassResult result = lowerBanks == 0 ? PassResult::done() : PassReader(link, events).run(ranges, 1, sampling);
  below->sampled = result.end == PassEnd::Done;
  return result;
}

std::uint32_t check_blocks(std::uint32_t size, Check check) {
  const std::uint32_t imageBanks = image_banks(size);
  const std::uint32_t below = check == Check::Compare ? 0 : cart::kBankCount - imageBanks;
  return imageBanks * cart::kBlocksPerBank + below;
}

void ws_check_image(const BoardLink& link, std::FILE* file, std::uint32_t size, Check check, const BanksBelow* below,
                    CartridgeEvents* events, VerifyResult* result) {
  const std::uint32_t lowerBanks = cart::kBankCount - image_banks(size);
  *result = VerifyResult{};
  result->imageRead = std::fseek(file, 0, SEEK_SET) == 0;
  Verify verify{file, size, lowerBanks, below, events, result};
  const PassRange ranges[] = {{lowerBanks, cart::kBankCount, cart::kBlocksPerBank}, {0, lowerBanks, 1}};
  Checking checking(&verify);
  result->pass = PassReader(link, events).run(ranges, check == Check::Compare ? 1 : 2, checking);
}
