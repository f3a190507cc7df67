// Reading the cartridge back: the verify pass after the writing, and the read of the cartridge
// into a file. Both take their blocks through the pass reader, one bank select per bank.
#include "app/readback.h"

#include <cstring>

#include "app/cartridge_console.h"
#include "app/info.h"
#include "app/messages.h"
#include "app/progress.h"
#include "app/verify_diagnosis.h"
#include "board/channel.h"
#include "board/commands.h"
#include "board/protocol.h"
#include "platform/files.h"
#include "platform/os.h"
#include "platform/console.h"
#include "cartridge/image_sums.h"
#include "cartridge/pass_reader.h"
#include "cartridge/programming.h"

namespace {

constexpr std::uint32_t kBlocksPerBank = protocol::kBankSize / protocol::kBlockLength;

// The image's 64 bytes at offset, as they were written: at most the measured size, 0xFF after it.
// The pass reads the image in order; only a look at another bank (a fold) moves the file, and a
// seek would throw away the stream's buffer for every block.
bool image_block(std::FILE* file, std::uint32_t size, std::uint32_t offset, std::uint8_t* out) {
  if (std::ftell(file) != static_cast<long>(offset) && std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) {
    return false;
  }
  std::size_t wanted = offset < size ? size - offset : 0;
  if (wanted > protocol::kBlockLength) wanted = protocol::kBlockLength;
  std::size_t taken = wanted > 0 ? std::fread(out, 1, wanted, file) : 0;
  std::memset(out + taken, protocol::kErasedByte, protocol::kBlockLength - taken);
  return taken == wanted;
}

constexpr Outcome kVerifyCutOff{Ending::Stopped, messages::kVerifyStopped, true};
constexpr Outcome kReadCutOff{Ending::Stopped, messages::kReadStopped, true};

struct Verify {
  std::FILE* file;
  std::uint32_t size;
  std::uint32_t lowerBanks;
  const BanksBelow* below;
  bool imageRead;
  std::uint32_t blocks;
  std::uint32_t bad;
  std::uint8_t firstBadBank;
  std::uint32_t firstBadOffset;
  Progress bar;
  Differences differences;
  // Differences a careful read confirmed since the last one it contradicted.
  std::uint32_t confirmedInARow = 0;
  // A block that no careful read brought whole while a difference was being confirmed.
  bool unreadable = false;
  std::uint8_t unreadableBank = 0;
  std::uint32_t unreadableOffset = 0;
};

// After this many differences in a row that careful reads confirmed, the fast reads are trusted:
// a failed pass takes little more than a clean one.
constexpr std::uint32_t kTrustAfterConfirmed = 16;

// The image bank whose first block a lower bank holds, through one bank bit that does not reach
// the cartridge: that bit, or -1. Reads the image's first blocks from the file, nothing from the
// board.
int fold_bit(Verify* verify, std::uint8_t bank, const std::uint8_t* got) {
  for (int bit = 0; bit < 7; ++bit) {
    std::uint32_t partner = static_cast<std::uint32_t>(bank ^ (1 << bit));
    if (partner < verify->lowerBanks || partner >= protocol::kBankCount) continue;
    std::uint8_t written[protocol::kBlockLength];
    std::uint32_t offset = (partner - verify->lowerBanks) * protocol::kBankSize;
    if (!image_block(verify->file, verify->size, offset, written)) return -1;
    if (std::memcmp(written, got, protocol::kBlockLength) == 0) return bit;
  }
  return -1;
}

// The bank bit through which an image block reads its own and its partner's bytes ANDed, as when
// two image banks are written into one: that bit, or -1.
int and_fold_bit(Verify* verify, std::uint8_t bank, std::uint32_t block, const std::uint8_t* got,
                 const std::uint8_t* expected) {
  for (int bit = 0; bit < 7; ++bit) {
    std::uint32_t partner = static_cast<std::uint32_t>(bank ^ (1 << bit));
    if (partner < verify->lowerBanks || partner >= protocol::kBankCount) continue;
    std::uint8_t other[protocol::kBlockLength];
    std::uint32_t offset = (partner - verify->lowerBanks) * protocol::kBankSize + block * protocol::kBlockLength;
    if (!image_block(verify->file, verify->size, offset, other)) return -1;
    bool anded = true;
    for (int i = 0; i < protocol::kBlockLength && anded; ++i) anded = got[i] == (expected[i] & other[i]);
    if (anded) return bit;
  }
  return -1;
}

void note_block(Verify* verify, std::uint8_t bank, std::uint32_t block, const std::uint8_t* got,
                const std::uint8_t* expected, bool differs) {
  const bool image = bank >= verify->lowerBanks;
  if (!differs) {
    note_match(&verify->differences, bank, image);
    return;
  }
  if (image) {
    note_difference(&verify->differences, bank, block * protocol::kBlockLength, got, expected, protocol::kBlockLength);
    note_and_fold(&verify->differences, and_fold_bit(verify, bank, block, got, expected));
    return;
  }
  int fold = fold_bit(verify, bank, got);
  if (fold >= 0) {
    note_fold(&verify->differences, bank, fold);
  } else {
    note_below(&verify->differences, bank);
  }
}

enum class Confirmation { Differs, Matches, Unreadable };

// A difference counts once a careful re-read shows it too, and then with the bytes that read
// showed; a re-read that contradicts the fast one shows a board that does not keep up. A re-read
// that never comes whole is a block that cannot be read, never a difference.
Confirmation confirm_difference(Verify* verify, PassReader* reader, std::uint8_t bank, std::uint32_t block,
                                const std::uint8_t* expected, std::uint8_t (&got)[protocol::kBlockLength]) {
  if (verify->confirmedInARow >= kTrustAfterConfirmed) return Confirmation::Differs;
  if (!reread_block(reader, bank, block, got)) return Confirmation::Unreadable;
  if (std::memcmp(got, expected, protocol::kBlockLength) != 0) {
    ++verify->confirmedInARow;
    return Confirmation::Differs;
  }
  verify->confirmedInARow = 0;
  go_paced(reader);
  return Confirmation::Matches;
}

bool check_block(PassReader* reader, std::uint8_t bank, std::uint32_t block,
                 const std::uint8_t (&data)[protocol::kBlockLength], void* context) {
  auto* verify = static_cast<Verify*>(context);
  std::uint8_t expected[protocol::kBlockLength];
  if (bank >= verify->lowerBanks) {
    std::uint32_t offset = (bank - verify->lowerBanks) * protocol::kBankSize + block * protocol::kBlockLength;
    verify->imageRead = verify->imageRead && image_block(verify->file, verify->size, offset, expected);
  } else {
    // A bank address line that does not reach the cartridge folds an image bank onto one of
    // these: it then reads image data instead of erased flash, or of what a quick erase left.
    const BanksBelow* below = verify->below;
    bool kept = below != nullptr && below->sampled && bank * protocol::kBankSize < below->erasedFrom;
    if (kept) {
      std::memcpy(expected, below->first[bank], sizeof expected);
    } else {
      std::memset(expected, protocol::kErasedByte, sizeof expected);
    }
  }
  ++verify->blocks;
  std::uint8_t got[protocol::kBlockLength];
  std::memcpy(got, data, sizeof got);
  Confirmation confirmation = std::memcmp(data, expected, protocol::kBlockLength) == 0
                                  ? Confirmation::Matches
                                  : confirm_difference(verify, reader, bank, block, expected, got);
  if (confirmation == Confirmation::Unreadable) {
    verify->unreadable = true;
    verify->unreadableBank = bank;
    verify->unreadableOffset = block * protocol::kBlockLength;
    return false;
  }
  bool differs = confirmation == Confirmation::Differs;
  if (differs && verify->bad++ == 0) {
    verify->firstBadBank = bank;
    verify->firstBadOffset = block * protocol::kBlockLength;
  }
  note_block(verify, bank, block, got, expected, differs);
  print_progress_percent(&verify->bar);
  return true;
}

struct Dump {
  std::uint8_t bankData[protocol::kBankSize];
  bool written;
  Progress bar;
  ImageSums sums;
  // One block of every bank as it was saved, for the spot check at the end.
  std::uint8_t spots[protocol::kBankCount][protocol::kBlockLength];
};

// The block of a bank that the spot check reads again: another one in each bank.
std::uint32_t spot_block(std::uint32_t bank) { return (bank * 389u + 17u) % kBlocksPerBank; }

bool keep_block(PassReader*, std::uint8_t bank, std::uint32_t block, const std::uint8_t (&data)[protocol::kBlockLength],
                void* context) {
  auto* dump = static_cast<Dump*>(context);
  std::memcpy(dump->bankData + block * protocol::kBlockLength, data, protocol::kBlockLength);
  if (block == spot_block(bank)) std::memcpy(dump->spots[bank], data, protocol::kBlockLength);
  print_progress_percent(&dump->bar);
  if (block + 1 < kBlocksPerBank) return true;
  dump->written = platform::append_to_replacement(dump->bankData, sizeof dump->bankData);
  sums_add(&dump->sums, dump->bankData, sizeof dump->bankData);
  return dump->written;
}

// A dump is checked before it is kept: one block of every bank read again, at another moment and
// after a new bank select, must read as it was saved. A spot that reads otherwise is read with
// every care, twice; the dump stands only if that agrees with what was saved. The first bank
// that does not: its number, or -1 when every one agrees.
int first_disagreeing_bank(const BoardLink& link, const Dump& dump, std::uint32_t first_bank) {
  for (std::uint32_t bank = first_bank; bank < protocol::kBankCount; ++bank) {
    const std::uint32_t block = spot_block(bank);
    std::uint8_t again[protocol::kBlockLength];
    bool agrees = spot_read_block(link, static_cast<std::uint8_t>(bank), block, again) &&
                  std::memcmp(again, dump.spots[bank], sizeof again) == 0;
    PassReader reader;
    reader.link = &link;
    for (int attempt = 0; attempt < 2 && !agrees; ++attempt) {
      agrees = reread_block(&reader, static_cast<std::uint8_t>(bank), block, again) &&
               std::memcmp(again, dump.spots[bank], sizeof again) == 0;
    }
    if (!agrees) return static_cast<int>(bank);
  }
  return -1;
}

// A block that no try brought whole: where, and what the board sent.
Outcome pass_unreadable(const char* format, const PassResult& result) {
  wipe_progress_status();
  platform::print(format, result.bank, result.block * protocol::kBlockLength, result.count, result.tries);
  return {Ending::FailedPoweredDown};
}

Outcome output_unwritable(const char* path) {
  platform::print(messages::kOutputUnwritable, path);
  return {Ending::FailedPoweredDown};
}

bool keep_first_block(PassReader*, std::uint8_t bank, std::uint32_t, const std::uint8_t (&data)[protocol::kBlockLength],
                      void* context) {
  auto* below = static_cast<BanksBelow*>(context);
  std::memcpy(below->first[bank], data, protocol::kBlockLength);
  return true;
}

}  // namespace

Outcome sample_banks_below(const BoardLink& link, std::uint32_t size, BanksBelow* below) {
  const std::uint32_t lowerBanks = protocol::kBankCount - image_banks(size);
  platform::print("%s", messages::kSamplingBelow);
  set_cartridge_up(link);
  const PassRange ranges[] = {{0, lowerBanks, 1}};
  CartridgeConsole console(link);
  PassResult result = lowerBanks == 0 ? PassResult{PassEnd::Done, 0, 0, 0, 0}
                                      : run_pass(link, ranges, 1, keep_first_block, below, &console);
  if (result.end == PassEnd::Gone) return kVerifyCutOff;
  if (result.end == PassEnd::Unreadable) return pass_unreadable(messages::kVerifyUnreadable, result);
  below->sampled = true;
  return kGoOn;
}

void set_cartridge_up(const BoardLink& link) {
  set_mode(link, protocol::kWonderSwanSetup);
  delay_ms(kSettlePauseMs);
}

Outcome ws_verify_rom(const BoardLink& link, std::FILE* file, std::uint32_t size, const char* name, Check check,
                      const BanksBelow* below) {
  const bool compare = check == Check::Compare;
  const std::uint32_t imageBanks = image_banks(size);
  const std::uint32_t lowerBanks = protocol::kBankCount - imageBanks;
  // A compare checks the image's banks alone: a cartridge flashed elsewhere, or a mask ROM that
  // mirrors its image through the banks below, holds the image all the same. The banks below are
  // the verify's, after the tool's own erase.
  const std::uint32_t sampledBelow = compare ? 0 : lowerBanks;
  const std::uint32_t blocks = imageBanks * kBlocksPerBank + sampledBelow;
  platform::print(compare ? messages::kComparing : messages::kVerifying, name);
  print_pass_time(link, blocks, imageBanks + sampledBelow, false, false);
  Verify verify{file, size, lowerBanks, below, std::fseek(file, 0, SEEK_SET) == 0, 0, 0, 0, 0,
                begin_pass_progress(blocks, protocol::kBlockLength, platform::standard_output_is_terminal()), {}};
  const PassRange ranges[] = {{lowerBanks, protocol::kBankCount, kBlocksPerBank}, {0, lowerBanks, 1}};
  CartridgeConsole console(link);
  PassResult result = run_pass(link, ranges, compare ? 1 : 2, check_block, &verify, &console);
  if (result.end == PassEnd::Gone) return kVerifyCutOff;
  if (result.end == PassEnd::Unreadable) return pass_unreadable(messages::kVerifyUnreadable, result);
  if (verify.unreadable && board_port_gone(link)) return kVerifyCutOff;
  if (verify.unreadable) {
    wipe_progress_status();
    platform::print(messages::kVerifyCouldNotRead, verify.unreadableBank, verify.unreadableOffset);
    return {Ending::FailedPoweredDown};
  }
  end_progress();
  if (!verify.imageRead) {
    platform::print(messages::kRomUnreadableForVerify, name);
    return {Ending::FailedPoweredDown};
  }
  if (verify.bad == 0) {
    platform::print("%s", compare ? messages::kCompared : messages::kVerified);
    return kGoOn;
  }
  platform::print(compare ? messages::kCompareFailed : messages::kVerifyFailed, verify.firstBadBank, verify.firstBadOffset,
                  verify.bad, verify.blocks);
  print_diagnosis(verify.differences, below != nullptr && below->sampled);
  return {Ending::FailedPoweredDown};
}

Outcome check_read_target(const char* path) {
  const char* reason = nullptr;
  switch (platform::check_replaceable(path)) {
    case platform::ReplaceCheck::Fine: return kGoOn;
    case platform::ReplaceCheck::EmptyName:
      platform::print("\n\n%s", messages::kTargetEmptyName);
      return {Ending::Stopped};
    case platform::ReplaceCheck::Directory: reason = messages::kTargetDirectory; break;
    case platform::ReplaceCheck::Link: reason = messages::kTargetLink; break;
    case platform::ReplaceCheck::NotAFile: reason = messages::kTargetNotAFile; break;
    case platform::ReplaceCheck::ReadOnly: reason = messages::kTargetReadOnly; break;
    case platform::ReplaceCheck::InUse: reason = messages::kTargetInUse; break;
    case platform::ReplaceCheck::NoFolder: reason = messages::kTargetNoFolder; break;
    case platform::ReplaceCheck::FolderUnwritable: reason = messages::kTargetFolderUnwritable; break;
    case platform::ReplaceCheck::NameTooLong: reason = messages::kTargetNameTooLong; break;
  }
  platform::print(messages::kTargetPrefix, path);
  platform::print("%s", reason);
  return {Ending::Stopped};
}

namespace {

// The cartridge's own footer, the last 16 bytes of bank 127, read with every care: the size its
// ROM size code names when the cartridge can hold that, else the whole flash. Says which.
std::uint32_t size_from_footer(const BoardLink& link) {
  PassReader reader;
  reader.link = &link;
  std::uint8_t block[protocol::kBlockLength];
  std::uint8_t footer[rom_image::kFooterLength];
  bool read = reread_block(&reader, protocol::kBankCount - 1, kBlocksPerBank - 1, block);
  std::memcpy(footer, block + protocol::kBlockLength - rom_image::kFooterLength, sizeof footer);
  std::uint32_t bytes = read ? footer_rom_bytes(footer) : 0;
  if (bytes == 0 || bytes > protocol::kFlashSize) {
    platform::print("%s", messages::kReadSizeNoFooter);
    return protocol::kFlashSize;
  }
  platform::print(messages::kReadSizeFromFooter, static_cast<unsigned>(bytes >> 10));
  return bytes;
}

}  // namespace

Outcome read_run(const BoardLink& link, const char* path, std::uint32_t size) {
  prepare_cartridge(link);
  set_cartridge_up(link);
  if (size == 0) size = size_from_footer(link);
  const std::uint32_t banks = size / protocol::kBankSize;
  platform::print(messages::kReading, path);
  print_pass_time(link, banks * kBlocksPerBank, banks, false, false);
  if (!platform::begin_replacement(path)) return output_unwritable(path);
  // A whole bank is held before it is written: 64 KiB, kept off the stack.
  static Dump dump;
  dump.written = true;
  dump.bar = begin_pass_progress(banks * kBlocksPerBank, protocol::kBlockLength, platform::standard_output_is_terminal());
  dump.sums = ImageSums{};
  const PassRange ranges[] = {{protocol::kBankCount - banks, protocol::kBankCount, kBlocksPerBank}};
  CartridgeConsole console(link);
  PassResult result = run_pass(link, ranges, 1, keep_block, &dump, &console);
  if (result.end == PassEnd::Gone) return kReadCutOff;
  if (result.end == PassEnd::Unreadable) return pass_unreadable(messages::kReadFailed, result);
  if (!dump.written) return output_unwritable(path);
  end_progress();
  int disagreeing = first_disagreeing_bank(link, dump, protocol::kBankCount - banks);
  if (disagreeing >= 0 && board_port_gone(link)) return kReadCutOff;
  if (disagreeing >= 0) {
    platform::print(messages::kReadInconsistent, static_cast<unsigned>(disagreeing),
                    static_cast<unsigned>(spot_block(static_cast<std::uint32_t>(disagreeing)) * protocol::kBlockLength));
    return {Ending::FailedPoweredDown};
  }
  if (!platform::commit_replacement()) return output_unwritable(path);
  // A dump of exactly the size its footer names is a whole game, whose own checksum can be tried.
  platform::print("\n");
  if (footer_rom_bytes(dump.sums.tail) == size) print_checksum(footer_checksum(dump.sums.tail), sums_checksum(dump.sums));
  print_image_digests(dump.sums);
  return {Ending::Completed};
}
