// What an image holds before it is written: its size and banks, and its footer decoded (--info).
#include "app/info.h"

#include <cstdio>
#include <cstring>

#include "cartridge/geometry.h"
#include "cartridge/image_sums.h"
#include "app/dat_match.h"
#include "app/json_document.h"
#include "app/messages.h"
#include "cartridge/programming.h"
#include "cartridge/rom_image.h"
#include "platform/files.h"
#include "platform/console.h"

namespace {

constexpr std::size_t kChunk = 4096;

// Works on any table whose rows have a code member. The result points into the table itself, and
// is null for a code without a row, which callers must test before they use it.
template <typename Entry, std::size_t N>
const Entry* find_code(const Entry (&table)[N], std::uint8_t code) {
  for (const Entry& entry : table) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

// Low byte first: 0x34, 0x12 gives 0x1234. Reading byte by byte also works at odd footer offsets.
std::uint16_t little_endian(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

// False on a read error or a short file.
bool read_image(std::FILE* file, std::uint64_t size, ImageSums* sums) {
  std::uint8_t chunk[kChunk];
  // The sums' own byte count is the loop's progress, so they must come in fresh, with bytes at 0.
  while (sums->bytes < size) {
    // The last piece is cut to what is left: 10000 bytes are read as 4096, 4096 and 1808. A file
    // that grows meanwhile is read no further than its measured size.
    std::size_t wanted = size - sums->bytes < kChunk ? static_cast<std::size_t>(size - sums->bytes) : kChunk;
    if (std::fread(chunk, 1, wanted, file) != wanted) return false;
    sums_add(sums, chunk, wanted);
  }
  return true;
}

void print_rom_size(std::uint8_t code, std::uint64_t size) {
  const rom_image::RomSize* known = find_code(rom_image::kRomSizes, code);
  // Without a row there is no size to compare with the file's, so the line ends here.
  if (known == nullptr) {
    platform::print(messages::kInfoRomSizeUnknown, code);
    return;
  }
  platform::print(messages::kInfoRomSize, code, known->name);
  if (known->bytes == size) {
    platform::print("%s", messages::kInfoRomSizeAgrees);
  } else {
    // The casts match the format's %lu; images are held to 8 MiB before they get here, so 32 bits
    // are enough.
    platform::print(messages::kInfoRomSizeDiffers, static_cast<unsigned long>(size), static_cast<unsigned long>(known->bytes));
  }
}

void print_footer(const std::uint8_t (&footer)[rom_image::kFooterLength], std::uint64_t size, std::uint16_t sum) {
  using namespace rom_image;
  const std::uint8_t* f = footer;
  bool jumps = f[kJumpOpcode] == kFarJump;
  platform::print(messages::kInfoJump, f[kJumpOpcode], little_endian(f + kJumpOffset), little_endian(f + kJumpSegment),
                  jumps ? messages::kInfoJumpOk : messages::kInfoJumpWrong);
  // Only the bits under the mask decide; the others may be set without changing the verdict, and
  // the whole byte is still printed.
  bool maintained = (f[kMaintenance] & kMaintenanceMustBeZero) == 0;
  platform::print(messages::kInfoMaintenance, f[kMaintenance],
                  maintained ? messages::kInfoMaintenanceOk : messages::kInfoMaintenanceWrong);
  platform::print(messages::kInfoPublisher, f[kPublisher]);
  platform::print(messages::kInfoColour, f[kColour],
                  (f[kColour] & kColourBit) != 0 ? messages::kInfoColourYes : messages::kInfoColourNo);
  platform::print(messages::kInfoGameId, f[kGameId]);
  // The bits outside the mask are dropped, not reported.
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

// Size 0 passes too, while 98304 bytes, a bank and a half, does not. --info turns an empty file
// away as too short before it asks.
bool fills_whole_banks(std::uint64_t size) { return size % cart::kBankSize == 0; }

void print_image_digests(const ImageSums& sums) {
  // 40 hex digits and the terminating null.
  char sha1[41];
  sums_sha1_hex(sums, sha1);
  platform::print(messages::kDigests, static_cast<unsigned long>(sums_crc32(sums)), sha1);
}

void print_open_failure_reason() {
  // Asks for the last failure the platform recorded, so it must be called before another file is
  // opened. Where no reason is known it prints nothing.
  switch (platform::last_file_open_failure()) {
    case platform::FileOpenFailure::InUse: platform::print("%s", messages::kRomInUse); break;
    case platform::FileOpenFailure::AccessDenied: platform::print("%s", messages::kRomAccessDenied); break;
    case platform::FileOpenFailure::TooLong: platform::print("%s", messages::kRomPathTooLong); break;
    case platform::FileOpenFailure::None: break;
  }
}

// Gathers everything both --info outputs need and prints nothing, so that the text and JSON forms
// judge a file alike. The first problem found is the one reported.
ImageReport read_image_report(const char* path) {
  ImageReport report;
  std::FILE* rom = platform::open_regular_file(path, "rb");
  // The size is asked for only when the open succeeded. Both failures are reported as NotFound,
  // and unopened keeps them apart, because only a failed open has a reason to tell.
  if (rom == nullptr || !platform::file_size(rom, &report.size)) {
    if (rom != nullptr) std::fclose(rom);
    report.problem = ImageProblem::NotFound;
    report.unopened = rom == nullptr;
    // Taken at once, since the next open may replace it; the JSON form goes through several files.
    if (report.unopened) report.openFailure = platform::last_file_open_failure();
    return report;
  }
  // Judged by size before a byte is read, so a huge file costs no time. The lower limit ensures
  // that the tail is filled by the image itself: 15 bytes are refused, 16 are accepted.
  report.problem = report.size > cart::kFlashSize              ? ImageProblem::TooLarge
                   : report.size < rom_image::kFooterLength     ? ImageProblem::TooShort
                                                                : ImageProblem::None;
  if (report.problem == ImageProblem::None && !read_image(rom, report.size, &report.sums)) {
    report.problem = ImageProblem::Unreadable;
  }
  std::fclose(rom);
  return report;
}

int print_rom_info(const char* path, const char* dat) {
  const ImageReport report = read_image_report(path);
  switch (report.problem) {
    case ImageProblem::None: break;
    case ImageProblem::NotFound:
      platform::print(messages::kRomNotFound, path);
      // Nothing else has been opened since the report was made, so the platform's last failure is
      // still this file's.
      if (report.unopened) print_open_failure_reason();
      return 1;
    case ImageProblem::TooLarge: platform::print(messages::kRomTooLarge, path); return 1;
    case ImageProblem::TooShort: platform::print(messages::kRomTooShort, path); return 1;
    case ImageProblem::Unreadable: platform::print(messages::kRomUnreadableInfo, path); return 1;
  }
  const std::uint64_t size = report.size;
  auto banks = static_cast<unsigned>(image_banks(size));
  platform::print(messages::kInfoFile, path);
  platform::print(messages::kInfoSize, static_cast<unsigned long>(size), banks, cart::kBankCount - banks);
  // After a full read the tail is the image's last 16 bytes, which is the footer.
  print_footer(report.sums.tail, size, sums_checksum(report.sums));
  print_image_digests(report.sums);
  print_dat_verdicts(hashes_of(report.sums), dat);
  // Only a warning: the exit code stays 0.
  if (!fills_whole_banks(size)) platform::print("%s", messages::kNotWholeBanks);
  return 0;
}

namespace {

// Wording for the JSON document's "error" value, kept apart from the console's messages, which
// have line breaks and the path in them. Null stands for no problem.
const char* problem_name(ImageProblem problem) {
  switch (problem) {
    case ImageProblem::None: return nullptr;
    case ImageProblem::NotFound: return "not found";
    case ImageProblem::TooLarge: return "larger than 8 MiB";
    case ImageProblem::TooShort: return "too short to hold a footer";
    case ImageProblem::Unreadable: return "could not be read to its end";
  }
  return nullptr;
}

// Null becomes a JSON null through text_or_null, as for a file that opened but whose size could
// not be told.
const char* open_failure_name(platform::FileOpenFailure failure) {
  switch (failure) {
    case platform::FileOpenFailure::InUse: return "in use by another program";
    case platform::FileOpenFailure::AccessDenied: return "access denied";
    case platform::FileOpenFailure::TooLong: return "path too long";
    case platform::FileOpenFailure::None: return nullptr;
  }
  return nullptr;
}

// The library makes an object of a list of pairs that begin with a string, so the double braces
// give {"value": 5}, not an array.
nlohmann::json byte_field(std::uint8_t value) { return {{"value", value}}; }

// Reads the same bytes with the same tests as print_footer, so a field or a mask changed in one
// must be changed in the other.
nlohmann::json footer_json(const std::uint8_t (&footer)[rom_image::kFooterLength], std::uint64_t size,
                           std::uint16_t sum) {
  using namespace rom_image;
  const std::uint8_t* f = footer;
  nlohmann::json out;
  out["jump"] = {{"opcode", f[kJumpOpcode]}, {"offset", little_endian(f + kJumpOffset)},
                 {"segment", little_endian(f + kJumpSegment)}, {"ok", f[kJumpOpcode] == kFarJump}};
  out["maintenance"] = {{"value", f[kMaintenance]}, {"ok", (f[kMaintenance] & kMaintenanceMustBeZero) == 0}};
  out["publisher"] = byte_field(f[kPublisher]);
  out["colour"] = {{"value", f[kColour]}, {"supportsColour", (f[kColour] & kColourBit) != 0}};
  out["gameId"] = byte_field(f[kGameId]);
  out["version"] = {{"value", f[kVersion] & kVersionBits}};
  const RomSize* romSize = find_code(kRomSizes, f[kRomSize]);
  // For an unknown code the last three are null rather than false: "agrees" false means a known
  // size that differs from the file's. Both branches are wrapped as json because a conditional
  // needs one common type.
  out["romSize"] = {{"value", f[kRomSize]},
                    {"meaning", romSize != nullptr ? nlohmann::json(romSize->name) : nlohmann::json(nullptr)},
                    {"bytes", romSize != nullptr ? nlohmann::json(romSize->bytes) : nlohmann::json(nullptr)},
                    {"agrees", romSize != nullptr ? nlohmann::json(romSize->bytes == size) : nlohmann::json(nullptr)}};
  const SaveType* save = find_code(kSaveTypes, f[kSaveType]);
  out["saveType"] = {{"value", f[kSaveType]},
                     {"meaning", save != nullptr ? nlohmann::json(save->name) : nlohmann::json(nullptr)}};
  const std::uint8_t flags = f[kFlags];
  out["flags"] = {{"value", flags},
                  {"orientation", (flags & kVerticalBit) != 0 ? messages::kInfoVertical : messages::kInfoHorizontal},
                  {"romBus", (flags & kEightBitBusBit) != 0 ? messages::kInfoBus8 : messages::kInfoBus16},
                  {"romAccess", (flags & kOneCycleBit) != 0 ? messages::kInfoOneCycle : messages::kInfoThreeCycles}};
  out["mapper"] = byte_field(f[kMapper]);
  const std::uint16_t stored = footer_checksum(footer);
  out["checksum"] = {{"stored", stored}, {"computed", sum}, {"ok", stored == sum}};
  return out;
}

// A file with a problem gets only its name, error and reason: the sums may then be empty or
// partial, and nothing is derived from them.
nlohmann::json image_json(const char* path, const ImageReport& report, const char* dat) {
  nlohmann::json out;
  out["file"] = path;
  if (report.problem != ImageProblem::None) {
    out["error"] = problem_name(report.problem);
    out["reason"] = text_or_null(open_failure_name(report.openFailure));
    return out;
  }
  const std::uint32_t banks = image_banks(report.size);
  out["size"] = report.size;
  out["banks"] = banks;
  // Images sit at the top of the cartridge, so the first bank is counted down from the bank count.
  out["firstBank"] = cart::kBankCount - banks;
  out["wholeBanks"] = fills_whole_banks(report.size);
  out["footer"] = footer_json(report.sums.tail, report.size, sums_checksum(report.sums));
  char sha1[41];
  sums_sha1_hex(report.sums, sha1);
  // As text of eight digits, so leading zeros are kept.
  out["crc32"] = hex_text(sums_crc32(report.sums), 8);
  out["sha1"] = sha1;
  out["dat"] = dat_verdict_json(hashes_of(report.sums), dat);
  return out;
}

}  // namespace

// One bad file does not stop the rest: it sets the exit code to 1 and still takes its place in the
// array, which follows the order of the arguments.
int print_rom_info_json(char* const* paths, int count, const char* dat) {
  nlohmann::json images = nlohmann::json::array();
  int status = 0;
  for (int i = 0; i < count; ++i) {
    const ImageReport report = read_image_report(paths[i]);
    if (report.problem != ImageProblem::None) status = 1;
    images.push_back(image_json(paths[i], report, dat));
  }
  // A document that could not be made gives 1 even when each image was fine.
  return print_json(images) ? status : 1;
}
