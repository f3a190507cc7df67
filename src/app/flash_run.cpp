// The flash run, from the ROM file to the verdict.
#include "app/flash_run.h"

#include <cstdio>

#include "app/identify_erase.h"
#include "app/info.h"
#include "app/messages.h"
#include "app/names.h"
#include "app/program.h"
#include "app/readback.h"
#include "board/commands.h"
#include "board/protocol.h"
#include "platform/files.h"
#include "platform/console.h"

namespace {

constexpr std::uint64_t kLargestImage = protocol::kFlashSize;

void print_open_failure_reason() {
  switch (platform::last_file_open_failure()) {
    case platform::FileOpenFailure::InUse: platform::print("%s", messages::kRomInUse); break;
    case platform::FileOpenFailure::AccessDenied: platform::print("%s", messages::kRomAccessDenied); break;
    case platform::FileOpenFailure::TooLong: platform::print("%s", messages::kRomPathTooLong); break;
    case platform::FileOpenFailure::None: break;
  }
}

std::FILE* open_rom(const char* rom_path, std::uint64_t* size) {
  std::FILE* rom = platform::open_regular_file(rom_path, "rb");
  if (rom != nullptr && !platform::file_size(rom, size)) {
    std::fclose(rom);
    rom = nullptr;
  }
  return rom;
}

Outcome write_and_check(const BoardLink& link, std::FILE* rom, std::uint32_t size, const char* name, RunKind kind) {
  prepare_cartridge(link);
  if (kind == RunKind::Compare) {
    set_cartridge_up(link);
    return ws_verify_rom(link, rom, size, name, Check::Compare);
  }
  Outcome outcome = ws_identify_and_erase(link);
  if (goes_on(outcome)) outcome = ws_program_rom(link, rom, size, name);
  if (goes_on(outcome) && kind == RunKind::WriteAndVerify) outcome = ws_verify_rom(link, rom, size, name, Check::Verify);
  return outcome;
}

}  // namespace

Outcome flash_run(const BoardLink& link, const char* rom_path, RunKind kind) {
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
  Outcome outcome = write_and_check(link, rom, static_cast<std::uint32_t>(size), name, kind);
  std::fclose(rom);
  return goes_on(outcome) ? Outcome{Ending::Completed} : outcome;
}
