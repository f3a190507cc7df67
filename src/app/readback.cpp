// Reading the cartridge back, in the program's words: the verify's and the dump's bars, their
// verdicts and their endings. The passes themselves are the cartridge's.
#include "app/readback.h"

#include "app/cartridge_console.h"
#include "app/dat_match.h"
#include "app/file_refusals.h"
#include "app/info.h"
#include "app/messages.h"
#include "app/progress.h"
#include "app/verify_diagnosis.h"
#include "cartridge/dump.h"
#include "cartridge/geometry.h"
#include "cartridge/image_sums.h"
#include "cartridge/pass_result.h"
#include "cartridge/programming.h"
#include "cartridge/session.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/os.h"

namespace {

constexpr Outcome kVerifyCutOff{Ending::Stopped, messages::kVerifyStopped, true};
constexpr Outcome kReadCutOff{Ending::Stopped, messages::kReadStopped, true};

// A block that no try brought whole: where, and what the board sent.
Outcome pass_unreadable(CartridgeConsole& console, const char* format, const PassResult& result) {
  console.wipe_status();
  platform::print_always(format, result.bank, result.block * cart::kBlockBytes, result.count, result.tries);
  return {Ending::ReadBackFailed};
}

Outcome output_unwritable(const char* path) {
  platform::print_always(messages::kOutputUnwritable, path);
  return {Ending::ReadBackFailed};
}

// The verify's ending once its pass has run to the end.
Outcome verify_verdict(CartridgeConsole& console, const VerifyResult& result, const char* name, Check check,
                       bool below_kept) {
  const bool compare = check == Check::Compare;
  console.end_bar();
  if (!result.imageRead) {
    platform::print_always(messages::kRomUnreadableForVerify, name);
    return {Ending::ReadBackFailed};
  }
  if (result.bad == 0) {
    platform::print("%s", compare ? messages::kCompared : messages::kVerified);
    return kGoOn;
  }
  platform::print_always(compare ? messages::kCompareFailed : messages::kVerifyFailed, result.firstBadBank,
                  result.firstBadOffset, result.bad, result.blocks);
  print_diagnosis(result.differences, below_kept);
  return {Ending::ReadBackFailed};
}

}  // namespace

Outcome sample_banks_below(const BoardLink& link, std::uint32_t size, BanksBelow* below) {
  platform::print("%s", messages::kSamplingBelow);
  CartridgeConsole console(link);
  PassResult result = ws_sample_banks_below(link, size, below, &console);
  if (result.end == PassEnd::Gone) return kVerifyCutOff;
  if (result.end == PassEnd::Unreadable) return pass_unreadable(console, messages::kVerifyUnreadable, result);
  return kGoOn;
}

Outcome verify_rom(const BoardLink& link, std::FILE* file, std::uint32_t size, const char* name, Check check,
                      const BanksBelow* below) {
  const std::uint32_t imageBanks = image_banks(size);
  const std::uint32_t blocks = check_blocks(size, check);
  const std::uint32_t banks = check == Check::Compare ? imageBanks : cart::kBankCount;
  platform::print(check == Check::Compare ? messages::kComparing : messages::kVerifying, name);
  CartridgeConsole console(link);
  console.tell_pass_time(blocks, pass_seconds(link, blocks, banks, false));
  console.show_pass_on(begin_pass_progress(blocks, cart::kBlockBytes, platform::standard_output_is_terminal()));
  VerifyResult result;
  ws_check_image(link, file, size, check, below, &console, &result);
  if (result.pass.end == PassEnd::Gone) return kVerifyCutOff;
  if (result.pass.end == PassEnd::Unreadable) return pass_unreadable(console, messages::kVerifyUnreadable, result.pass);
  if (result.unreadable && board_port_gone(link)) return kVerifyCutOff;
  if (result.unreadable) {
    console.wipe_status();
    platform::print_always(messages::kVerifyCouldNotRead, result.unreadableBank, result.unreadableOffset);
    return {Ending::ReadBackFailed};
  }
  return verify_verdict(console, result, name, check, below != nullptr && below->sampled);
}

Refusal refuse_existing_read_target(const CommandLine& line) {
  if (line.mode != Mode::Read || line.force) return {};
  const char* path = line.operands[0];
  // Folders, links and devices get their own words from the target's check.
  if (!platform::file_exists(path) || platform::check_replaceable(path) != platform::ReplaceCheck::Fine) return {};
  return {messages::kReadFileExists, path};
}

Outcome check_read_target(const char* path) {
  const platform::ReplaceCheck check = platform::check_replaceable(path);
  const FileRefusal* refused = file_refusal(check);
  if (refused == nullptr) return kGoOn;
  // An empty name has no line of its own to show.
  if (check == platform::ReplaceCheck::EmptyName) {
    platform::print_always("\n\n");
  } else {
    platform::print_always(messages::kTargetPrefix, path);
  }
  platform::print_always("%s%s", refused->asDump, messages::kNothingRead);
  return {Ending::Stopped};
}


namespace {

// The dump's banks go to the file that replaces the target once whole.
class FileKeeper final : public BankKeeper {
 public:
  bool keep(const std::uint8_t* bank, std::size_t length) override {
    return platform::append_to_replacement(bank, length);
  }
};

// The size to read when none is given: the one the cartridge's footer names, else the whole
// flash. Says which.
std::uint32_t size_from_footer(const BoardLink& link) {
  std::uint32_t bytes = ws_footer_size(link);
  if (bytes == 0) {
    platform::print("%s", messages::kReadSizeNoFooter);
    return cart::kFlashSize;
  }
  platform::print(messages::kReadSizeFromFooter, static_cast<unsigned>(bytes >> 10));
  return bytes;
}

}  // namespace

Outcome read_run(const BoardLink& link, const char* path, std::uint32_t size, const char* dat) {
  begin_cartridge_work(link, CartridgeWork::Read);
  if (size == 0) size = size_from_footer(link);
  const std::uint32_t banks = size / cart::kBankSize;
  platform::print(messages::kReading, path);
  CartridgeConsole console(link);
  console.tell_pass_time(banks * cart::kBlocksPerBank, pass_seconds(link, banks * cart::kBlocksPerBank, banks, false));
  if (!platform::begin_replacement(path)) return output_unwritable(path);
  // A whole bank is held before it is written: 72 KiB on the stack, well within a main thread's.
  Dump dump;
  console.show_pass_on(
      begin_pass_progress(banks * cart::kBlocksPerBank, cart::kBlockBytes, platform::standard_output_is_terminal()));
  FileKeeper keeper;
  PassResult result = ws_read_dump(link, banks, keeper, &dump, &console);
  if (result.end == PassEnd::Gone) return kReadCutOff;
  if (result.end == PassEnd::Unreadable) return pass_unreadable(console, messages::kReadFailed, result);
  if (!dump.kept) return output_unwritable(path);
  console.end_bar();
  int disagreeing = ws_first_disagreeing_bank(link, dump, cart::kBankCount - banks);
  if (disagreeing >= 0 && board_port_gone(link)) return kReadCutOff;
  if (disagreeing >= 0) {
    platform::print_always(messages::kReadInconsistent, static_cast<unsigned>(disagreeing),
                    static_cast<unsigned>(spot_offset(static_cast<std::uint32_t>(disagreeing))));
    return {Ending::ReadBackFailed};
  }
  if (!platform::commit_replacement()) return output_unwritable(path);
  // A dump of exactly the size its footer names is a whole game, whose own checksum can be tried.
  platform::print("\n");
  if (footer_rom_bytes(dump.sums.tail) == size) print_checksum(footer_checksum(dump.sums.tail), sums_checksum(dump.sums));
  print_image_digests(dump.sums);
  print_dat_verdicts(hashes_of(dump.sums), dat);
  return {Ending::Completed};
}
