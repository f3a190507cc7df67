// The read of the cartridge into a file: the banks taken whole, the spot check, and the size
// that the cartridge's own footer names.
#include "cartridge/dump.h"

#include <cstring>

#include "cartridge/geometry.h"
#include "cartridge/pass_reader.h"
#include "cartridge/rom_image.h"

namespace {

// The block of a bank that the spot check reads again: another one in each bank.
std::uint32_t spot_block(std::uint32_t bank) { return (bank * 389u + 17u) % cart::kBlocksPerBank; }

// Takes the pass's blocks into the bank under way, and hands the bank on once whole.
class Reading final : public PassConsumer {
 public:
  Reading(Dump* dump, BankKeeper& keeper, CartridgeEvents* events) : dump_(dump), keeper_(keeper), events_(events) {}

  bool take(PassReader&, std::uint8_t bank, std::uint32_t block,
            const std::uint8_t (&data)[protocol::kBlockLength]) override {
    std::memcpy(dump_->bankData + block * protocol::kBlockLength, data, protocol::kBlockLength);
    if (block == spot_block(bank)) std::memcpy(dump_->spots[bank], data, protocol::kBlockLength);
    events_->block_done();
    if (block + 1 < cart::kBlocksPerBank) return true;
    dump_->kept = keeper_.keep(dump_->bankData, sizeof dump_->bankData);
    sums_add(&dump_->sums, dump_->bankData, sizeof dump_->bankData);
    return dump_->kept;
  }

 private:
  Dump* dump_;
  BankKeeper& keeper_;
  CartridgeEvents* events_;
};

}  // namespace

std::uint32_t spot_offset(std::uint32_t bank) { return spot_block(bank) * protocol::kBlockLength; }

PassResult ws_read_dump(const BoardLink& link, std::uint32_t banks, BankKeeper& keeper, Dump* dump,
                        CartridgeEvents* events) {
  dump->kept = true;
  dump->sums = ImageSums{};
  Reading reading(dump, keeper, events);
  const PassRange ranges[] = {{cart::kBankCount - banks, cart::kBankCount, cart::kBlocksPerBank}};
  return PassReader(link, events).run(ranges, 1, reading);
}

int ws_first_disagreeing_bank(const BoardLink& link, const Dump& dump, std::uint32_t first_bank) {
  for (std::uint32_t bank = first_bank; bank < cart::kBankCount; ++bank) {
    const std::uint32_t block = spot_block(bank);
    std::uint8_t again[protocol::kBlockLength];
    bool agrees = spot_read_block(link, static_cast<std::uint8_t>(bank), block, again) &&
                  std::memcmp(again, dump.spots[bank], sizeof again) == 0;
    for (int attempt = 0; attempt < 2 && !agrees; ++attempt) {
      agrees = reread_block(link, static_cast<std::uint8_t>(bank), block, again) &&
               std::memcmp(again, dump.spots[bank], sizeof again) == 0;
    }
    if (!agrees) return static_cast<int>(bank);
  }
  return -1;
}

std::uint32_t ws_footer_size(const BoardLink& link) {
  std::uint8_t block[protocol::kBlockLength];
  std::uint8_t footer[rom_image::kFooterLength];
  bool read = reread_block(link, cart::kBankCount - 1, cart::kBlocksPerBank - 1, block);
  std::memcpy(footer, block + protocol::kBlockLength - rom_image::kFooterLength, sizeof footer);
  std::uint32_t bytes = read ? footer_rom_bytes(footer) : 0;
  return bytes > cart::kFlashSize ? 0 : bytes;
}
