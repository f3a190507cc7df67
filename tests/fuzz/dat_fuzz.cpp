// Arbitrary bytes read as a DAT of one format (WS_DAT_READER: read_xml_dat or read_text_dat): the
// reader must end, report at most its first problem, and hand on only entries whose fields it
// checked.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/dat_files.h"

namespace {

struct Checked final : DatSink {
  void named(const char* name) override { (void)std::strlen(name); }
  void rom(const DatRom& rom) override {
    if (rom.hasSha1 && std::strlen(rom.sha1) != 40) __builtin_trap();
    (void)std::strlen(rom.game);
    (void)std::strlen(rom.rom);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (file == nullptr) return 0;
  Checked sink;
  const DatProblem problem = WS_DAT_READER(file, &sink);
  if (problem.what != nullptr && problem.line < 0) __builtin_trap();
  std::fclose(file);
  return 0;
}
