// korvane-image: makes sample ROM images and checks a flash dump of the virtual board against one.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "flash_check.h"
#include "sample_rom.h"

namespace {

constexpr const char* kUsage =
    "usage: korvane-image sample FILE SIZE   write a sample ROM image of SIZE bytes\n"
    "       korvane-image check DUMP ROM     compare a flash dump with the image it should hold\n";

// An empty file gives true and an empty vector; false means the file could not be opened.
bool read_file(const char* path, std::vector<std::uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

int sample(const char* path, const char* sizeText) {
  // Bytes, or K and M as ws-flasher takes them: 1M is 1048576.
  char* end = nullptr;
  // Base 0 takes 0x10000 as well as 65536; end is left at the first character not used, where a
  // suffix may stand.
  unsigned long long size = std::strtoull(sizeText, &end, 0);
  if (end != sizeText && (*end == 'K' || *end == 'k')) {
    size *= 1024;
    ++end;
  } else if (end != sizeText && (*end == 'M' || *end == 'm')) {
    size *= 1024 * 1024;
    ++end;
  }
  // 64K has become 65536 with end at the terminator; 64KB still has its B and is refused, as is
  // text without digits. The limit is inclusive, so 8M passes.
  if (end == sizeText || *end != '\0' || size > 8ull * 1024 * 1024) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }
  std::vector<std::uint8_t> rom = sim::sample_rom(static_cast<std::size_t>(size));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(rom.data()), static_cast<std::streamsize>(rom.size()));
  return out ? 0 : 2;
}

int check(const char* dumpPath, const char* romPath) {
  std::vector<std::uint8_t> dump, rom;
  if (!read_file(dumpPath, &dump) || !read_file(romPath, &rom)) {
    std::fprintf(stderr, "korvane-image: cannot read %s or %s\n", dumpPath, romPath);
    return 2;
  }
  sim::FlashCheck result = sim::check_flash(dump, rom);
  // An empty image has firstBank 128, which would print as "Banks 128 to 127", so it gets its own
  // words.
  if (rom.empty()) {
    std::printf("No bank written (empty image); ");
  } else {
    std::printf("Banks %zu to 127 written; ", result.firstBank);
  }
  std::printf("%zu bytes of flash compared with %s: %s\n", result.bytesCompared, romPath,
              result.match ? "match, byte for byte" : result.problem.c_str());
  // Status 1 means that the contents differ; 2 is kept for wrong usage and for files that cannot
  // be read or written.
  return result.match ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  std::string verb = argc > 1 ? argv[1] : "";
  if (verb == "sample" && argc == 4) return sample(argv[2], argv[3]);
  if (verb == "check" && argc == 4) return check(argv[2], argv[3]);
  std::fprintf(stderr, "%s", kUsage);
  return 2;
}
