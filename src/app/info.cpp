// What an image holds before it is written: its size and banks, and its footer decoded (--info).
#include "app/info.h"

#include <cstdio>
#include <cstring>

#include "cartridge/geometry.h"
#include "cartridge/image_sums.h"
#include "app/messages.h"
#include "cartridge/programming.h"
#include "cartridge/rom_image.h"
#include "platform/files.h"
#include "platform/console.h"

namespace {

constexpr std::size_t kChunk = 4096;

template <typename Entry, std::size_t N>
const Entry* find_code(const Entry (&table)[N], std::uint8_t code) {
  for (const Entry& entry : table) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

std::uint16_t little_endian(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

// False on a read error or a short file.
bool read_image(std::FILE* file, std::uint64_t size, ImageSums* sums) {
  std::uint8_t chunk[kChunk];
  while (sums->bytes < size) {
    std::size_t wanted = size - sums->bytes < kChunk ? static_cast<std::size_t>(size - sums->bytes) : kChunk;
    if (std::fread(chunk, 1, wanted, file) != wanted) return false;
    sums_add(sums, chunk, wanted);
  }
  return true;
}

void print_rom_size(std::uint8_t code, std::uint64_t size) {
  const rom_image::RomSize* known = find_code(rom_image::kRomSizes, code);
  if (known == nullptr) {
    platform::print(messages::kInfoRomSizeUnknown, code);
    return;
  }
  platform::print(messages::kInfoRomSize, code, known->name);
  if (known->bytes == size) {
    platform::print("%s", messages::kInfoRomSizeAgrees);
  } else {
    platform::print(messages::kInfoRomSizeDiffers, static_cast<unsigned long>(size), static_cast<unsigned long>(known->bytes));
  }
}

void print_footer(const std::uint8_t (&footer)[rom_image::kFooterLength], std::uint64_t size, std::uint16_t sum) {
  using namespace rom_image;
  const std::uint8_t* f = footer;
  bool jumps = f[kJumpOpcode] == kFarJump;
  platform::print(messages::kInfoJump, f[kJumpOpcode], little_endian(f + kJumpOffset), little_endian(f + kJumpSegment),
                  jumps ? messages::kInfoJumpOk : messages::kInfoJumpWrong);
  bool maintained = (f[kMaintenance] & kMaintenanceMustBeZero) == 0;
  platform::print(messages::kInfoMaintenance, f[kMaintenance],
                  maintained ? messages::kInfoMaintenanceOk : messages::kInfoMaintenanceWrong);
  platform::print(messages::kInfoPublisher, f[kPublisher]);
  platform::print(messages::kInfoColour, f[kColour],
                  (f[kColour] & kColourBit) != 0 ? messages::kInfoColourYes : messages::kInfoColourNo);
  platform::print(messages::kInfoGameId, f[kGameId]);
  platform::print(messages::kInfoVersion, static_cast<unsigned>(f[kVersion] & kVersionBits));
  print_rom_size(f[kRomSize], size);
  const SaveType* save = find_code(kSaveTypes, f[kSaveType]);
  if (save != nullptr) {
    platform::print(messages::kInfoSaveType, f[kSaveType], save->name);
  } else {
    platform::print(messages::kInfoSaveTypeUnknown, f[kSaveType]);
  }
  std::uint8_t flags = f[kFlags];
  platform::print(messages::kInfoFlags, flags,
                  (flags & kVerticalBit) != 0 ? messages::kInfoVertical : messages::kInfoHorizontal,
                  (flags & kEightBitBusBit) != 0 ? messages::kInfoBus8 : messages::kInfoBus16,
                  (flags & kOneCycleBit) != 0 ? messages::kInfoOneCycle : messages::kInfoThreeCycles);
  platform::print(messages::kInfoMapper, f[kMapper]);
  print_checksum(footer_checksum(footer), sum);
}

}  // namespace

void print_checksum(std::uint16_t stored, std::uint16_t computed) {
  platform::print(messages::kInfoChecksum, stored, computed,
                  stored == computed ? messages::kInfoChecksumOk : messages::kInfoChecksumWrong);
}

bool fills_whole_banks(std::uint64_t size) { return size % cart::kBankSize == 0; }

void print_image_digests(const ImageSums& sums) {
  char sha1[41];
  sums_sha1_hex(sums, sha1);
  platform::print(messages::kDigests, static_cast<unsigned long>(sums_crc32(sums)), sha1);
}

void print_open_failure_reason() {
  switch (platform::last_file_open_failure()) {
    case platform::FileOpenFailure::InUse: platform::print("%s", messages::kRomInUse); break;
    case platform::FileOpenFailure::AccessDenied: platform::print("%s", messages::kRomAccessDenied); break;
    case platform::FileOpenFailure::TooLong: platform::print("%s", messages::kRomPathTooLong); break;
    case platform::FileOpenFailure::None: break;
  }
}

int print_rom_info(const char* path) {
  std::FILE* rom = platform::open_regular_file(path, "rb");
  std::uint64_t size = 0;
  if (rom == nullptr || !platform::file_size(rom, &size)) {
    if (rom != nullptr) std::fclose(rom);
    platform::print(messages::kRomNotFound, path);
    if (rom == nullptr) print_open_failure_reason();
    return 1;
  }
  const char* refusal = size > cart::kFlashSize              ? messages::kRomTooLarge
                        : size < rom_image::kFooterLength        ? messages::kRomTooShort
                                                                 : nullptr;
  ImageSums sums;
  if (refusal == nullptr && !read_image(rom, size, &sums)) refusal = messages::kRomUnreadableInfo;
  std::fclose(rom);
  if (refusal != nullptr) {
    platform::print(refusal, path);
    return 1;
  }
  auto banks = static_cast<unsigned>(image_banks(size));
  platform::print(messages::kInfoFile, path);
  platform::print(messages::kInfoSize, static_cast<unsigned long>(size), banks, cart::kBankCount - banks);
  print_footer(sums.tail, size, sums_checksum(sums));
  print_image_digests(sums);
  if (!fills_whole_banks(size)) platform::print("%s", messages::kNotWholeBanks);
  return 0;
}
