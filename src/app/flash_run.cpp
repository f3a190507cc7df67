// The flash run, from the ROM file to the verdict.
#include "app/flash_run.h"

#include <cstdio>

#include "app/cartridge_console.h"
#include "app/info.h"
#include "app/messages.h"
#include "app/names.h"
#include "app/progress.h"
#include "app/readback.h"
#include "board/commands.h"
#include "board/protocol.h"
#include "cartridge/flash_chip.h"
#include "cartridge/programming.h"
#include "platform/console.h"
#include "platform/files.h"

namespace {

constexpr std::uint64_t kLargestImage = protocol::kFlashSize;

std::FILE* open_rom(const char* rom_path, std::uint64_t* size) {
  std::FILE* rom = platform::open_regular_file(rom_path, "rb");
  if (rom != nullptr && !platform::file_size(rom, size)) {
    std::fclose(rom);
    rom = nullptr;
  }
  return rom;
}

Outcome erase_and_write(const BoardLink& link, std::FILE* rom, std::uint32_t size, const char* name, EraseScope* scope) {
  CartridgeConsole console(link);
  console.set_image_name(name);
  Outcome outcome = outcome_of(ws_identify_and_erase(link, &console, scope), name);
  if (goes_on(outcome)) outcome = outcome_of(ws_program_rom(link, rom, size, &console), name);
  if (goes_on(outcome)) end_progress();
  return outcome;
}

Outcome write_and_check(const BoardLink& link, std::FILE* rom, std::uint32_t size, const char* name, RunKind kind,
                        bool quick) {
  prepare_cartridge(link);
  if (kind == RunKind::Compare) {
    set_cartridge_up(link);
    return ws_verify_rom(link, rom, size, name, Check::Compare);
  }
  EraseScope scope{quick, (protocol::kBankCount - image_banks(size)) * protocol::kBankSize, 0};
  // A quick erase keeps the banks below the image: the verify compares them with what they held.
  BanksBelow below;
  const bool sample = quick && kind == RunKind::WriteAndVerify;
  Outcome outcome = sample ? sample_banks_below(link, size, &below) : kGoOn;
  if (goes_on(outcome)) outcome = erase_and_write(link, rom, size, name, &scope);
  below.erasedFrom = scope.erasedFrom;
  if (goes_on(outcome) && kind == RunKind::WriteAndVerify) {
    outcome = ws_verify_rom(link, rom, size, name, Check::Verify, sample ? &below : nullptr);
  }
  return outcome;
}

}  // namespace

Outcome flash_run(const BoardLink& link, const char* rom_path, RunKind kind, bool quick) {
  char name[kDisplayNameCapacity];
  rom_display_name(rom_path, name);
  platform::print(messages::kRomSelected, name);
  std::uint64_t size = 0;
  std::FILE* rom = open_rom(rom_path, &size);
  if (rom == nullptr) {
    platform::print(messages::kRomNotFound, rom_path);
    print_open_failure_reason();
    return {Ending::Stopped};
  }
  if (size > kLargestImage) {
    std::fclose(rom);
    platform::print(messages::kRomTooLarge, rom_path);
    return {Ending::Stopped};
  }
  if (size != 0 && !fills_whole_banks(size)) platform::print("%s", messages::kNotWholeBanks);
  Outcome outcome = write_and_check(link, rom, static_cast<std::uint32_t>(size), name, kind, quick);
  std::fclose(rom);
  return goes_on(outcome) ? Outcome{Ending::Completed} : outcome;
}
