// The read of the cartridge into a file: the banks taken whole, the spot check, and the size
// that the cartridge's own footer names.
#include "cartridge/dump.h"

#include <cstring>

#include "cartridge/rom_image.h"

namespace {

constexpr std::uint32_t kBlocksPerBank = protocol::kBankSize / protocol::kBlockLength;

struct Reading {
  Dump* dump;
  BankKeeper keep;
  void* context;
  CartridgeEvents* events;
};

// The block of a bank that the spot check reads again: another one in each bank.
std::uint32_t spot_block(std::uint32_t bank) { return (bank * 389u + 17u) % kBlocksPerBank; }

bool take_block(PassReader*, std::uint8_t bank, std::uint32_t block, const std::uint8_t (&data)[protocol::kBlockLength],
                void* context) {
  auto* reading = static_cast<Reading*>(context);
  Dump* dump = reading->dump;
  std::memcpy(dump->bankData + block * protocol::kBlockLength, data, protocol::kBlockLength);
  if (block == spot_block(bank)) std::memcpy(dump->spots[bank], data, protocol::kBlockLength);
  reading->events->block_done();
  if (block + 1 < kBlocksPerBank) return true;
  dump->kept = reading->keep(dump->bankData, sizeof dump->bankData, reading->context);
  sums_add(&dump->sums, dump->bankData, sizeof dump->bankData);
  return dump->kept;
}

}  // namespace

std::uint32_t spot_offset(std::uint32_t bank) { return spot_block(bank) * protocol::kBlockLength; }

PassResult ws_read_dump(const BoardLink& link, std::uint32_t banks, BankKeeper keep, void* context, Dump* dump,
                        CartridgeEvents* events) {
  dump->kept = true;
  dump->sums = ImageSums{};
  Reading reading{dump, keep, context, events};
  const PassRange ranges[] = {{protocol::kBankCount - banks, protocol::kBankCount, kBlocksPerBank}};
  return run_pass(link, ranges, 1, take_block, &reading, events);
}

int ws_first_disagreeing_bank(const BoardLink& link, const Dump& dump, std::uint32_t first_bank) {
  for (std::uint32_t bank = first_bank; bank < protocol::kBankCount; ++bank) {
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
  bool read = reread_block(link, protocol::kBankCount - 1, kBlocksPerBank - 1, block);
  std::memcpy(footer, block + protocol::kBlockLength - rom_image::kFooterLength, sizeof footer);
  std::uint32_t bytes = read ? footer_rom_bytes(footer) : 0;
  return bytes > protocol::kFlashSize ? 0 : bytes;
}
