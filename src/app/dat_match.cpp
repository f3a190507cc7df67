// The DATs found and read, a verdict each.
#include "app/dat_match.h"

#include <cstdio>
#include <cstring>

#include "app/dat_files.h"
#include "app/messages.h"
#include "app/names.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/os.h"

namespace {

// The room in DatFiles::names; find_dats caps its count at this, so each_dat reads no more than 64
// files from a folder.
constexpr int kMostDats = 64;
constexpr std::size_t kPathCapacity = 2 * platform::kFolderEntryCapacity;
constexpr std::size_t kNameCapacity = 256;
constexpr const char* kDatSuffixes[] = {".dat", ".xml"};

// One DAT's reading against the dump: its name, its entries, and the first that matches.
class Matcher final : public DatSink {
 public:
  // Only a reference to the dump is kept, so the DumpHashes must outlive the matcher.
  explicit Matcher(const DumpHashes& dump) : dump_(dump) {}
  void named(const char* name) override { copy(datName_, name); }
  // Called by the reader for each sound entry. The first match is kept and later ones change
  // nothing, but every entry is still counted, so entries() is the DAT's total and not the
  // position of the match.
  void rom(const DatRom& rom) override {
    ++entries_;
    if (known_ || !matches(rom)) return;
    known_ = true;
    verified_ = rom.verified;
    copy(game_, rom.game);
    copy(rom_, rom.rom);
  }

  const char* datName() const { return datName_; }
  std::uint32_t entries() const { return entries_; }
  bool known() const { return known_; }
  bool verified() const { return verified_; }
  const char* game() const { return game_; }
  const char* romName() const { return rom_; }
  // Falls back to the file's name for a DAT whose header gave none. It must run after the reading,
  // when a header's name would already be in place.
  void name_after(const char* file) {
    if (datName_[0] == '\0') copy(datName_, file);
  }

 private:
  // SHA-1 where the entry has it; otherwise CRC32 and size together. Nothing else is a match.
  bool matches(const DatRom& rom) const {
    // An entry with a SHA-1 is settled by it alone: if that differs, an equal CRC32 and size do
    // not make it a match. The comparison is exact, and parse_sha1 lower-cases the DAT's digits,
    // so the dump's must be lower case too.
    if (rom.hasSha1) return std::strcmp(rom.sha1, dump_.sha1) == 0;
    return rom.hasCrc && rom.hasSize && rom.crc == dump_.crc && rom.size == dump_.size;
  }
  template <std::size_t N>
  static void copy(char (&to)[N], const char* from) {
    // The text is copied because the readers' strings last only for the call. A longer name is cut
    // to N - 1 characters and still terminated.
    std::snprintf(to, N, "%s", from);
  }

  const DumpHashes& dump_;
  char datName_[kNameCapacity] = {};
  char game_[kNameCapacity] = {};
  char rom_[kNameCapacity] = {};
  std::uint32_t entries_ = 0;
  bool known_ = false;
  bool verified_ = false;
};

// The DAT files to read: PATH itself, or the DATs in the folder (PATH, or the default one).
struct DatFiles {
  platform::FolderEntry names[kMostDats];
  int count = 0;
  char folder[kPathCapacity] = {};
  const char* single = nullptr;
  const char* missing = nullptr;  // --dat's PATH, where it is neither a file nor a folder
};

// Writes the default folder's path and returns false when there is no user data folder or the
// result would not fit; snprintf returns the length it needed, so a length of sizeof out or more
// means a cut path.
bool default_folder(char (&out)[kPathCapacity]) {
  char data[kPathCapacity];
  if (!platform::user_data_folder(data, sizeof data)) return false;
  const char s = platform::kPathSeparator;
  return std::snprintf(out, sizeof out, "%s%cws-flasher%cdat", data, s, s) < static_cast<int>(sizeof out);
}

// Fills in one of three results: single for a file, missing for a PATH that is neither file nor
// folder, or folder with its names. With no PATH and no default folder all stay empty, and nothing
// is said.
void find_dats(const char* dat, DatFiles* files) {
  if (dat != nullptr && !platform::is_folder(dat)) {
    if (platform::file_exists(dat)) {
      files->single = dat;
    } else {
      files->missing = dat;
    }
    return;
  }
  if (dat != nullptr) {
    std::snprintf(files->folder, sizeof files->folder, "%s", dat);
  } else if (!default_folder(files->folder)) {
    return;
  }
  const int count = platform::list_folder_files(files->folder, kDatSuffixes, 2, files->names, kMostDats);
  // Brings the count into the array's range: -1 becomes 0, and 70 becomes 64.
  files->count = count < 0 ? 0 : count > kMostDats ? kMostDats : count;
}

// Where a DAT's problems are told: on standard output beside the verdicts, or on standard error
// beside a JSON document, which holds nothing else.
using Tell = void (*)(const char* format, ...);

// Reads one DAT; false when it cannot be opened (told).
bool read_one(const char* path, const char* shown, Matcher* matcher, Tell tell) {
  std::FILE* file = platform::open_regular_file(path, "rb");
  if (file == nullptr) {
    tell(messages::kDatUnopenable, shown);
    return false;
  }
  const DatProblem problem = read_dat(file, matcher);
  std::fclose(file);
  // Needed before the verdict, which names the DAT even when its header does not.
  matcher->name_after(shown);
  if (problem.what != nullptr && problem.line > 0) tell(messages::kDatProblemAtLine, shown, problem.what, problem.line);
  if (problem.what != nullptr && problem.line <= 0) tell(messages::kDatProblem, shown, problem.what);
  // A problem inside the DAT does not make this false: the entries read in spite of it still count
  // towards the verdict.
  return true;
}

// Calls each(path, shown name) for every DAT there is to read.
template <typename Each>
void each_dat(const char* dat, Tell tell, Each each) {
  // Static storage lasts between calls, so the reset below is needed: find_dats sets only the
  // fields that apply and would otherwise leave an earlier call's single or missing in place.
  static DatFiles files;
  files = DatFiles{};
  find_dats(dat, &files);
  if (files.missing != nullptr) tell(messages::kDatMissing, files.missing);
  if (files.single != nullptr) each(files.single, files.single);
  for (int i = 0; i < files.count; ++i) {
    char path[kPathCapacity + platform::kFolderEntryCapacity + 1];
    const int length =
        std::snprintf(path, sizeof path, "%s%c%s", files.folder, platform::kPathSeparator, files.names[i]);
    // A path cut by snprintf would name another file, so it is passed over.
    if (length > 0 && static_cast<std::size_t>(length) < sizeof path) each(path, files.names[i]);
  }
}

// Puts the three names, which come from outside, through shown_text before printing, with four
// bytes of room for each byte of a name. The last argument is printed as it stands, so it must be
// the program's own text.
void print_shown(const char* format, const char* a, const char* b, const char* c, const char* d) {
  char shownA[4 * kNameCapacity];
  char shownB[4 * kNameCapacity];
  char shownC[4 * kNameCapacity];
  shown_text(a, kNameCapacity, shownA, sizeof shownA);
  shown_text(b, kNameCapacity, shownB, sizeof shownB);
  shown_text(c, kNameCapacity, shownC, sizeof shownC);
  platform::print_always(format, shownA, shownB, shownC, d);
}

}  // namespace

DumpHashes hashes_of(const ImageSums& sums) {
  DumpHashes dump;
  dump.size = sums.bytes;
  dump.crc = sums_crc32(sums);
  sums_sha1_hex(sums, dump.sha1);
  return dump;
}

void print_dat_verdicts(const DumpHashes& dump, const char* dat) {
  each_dat(dat, platform::print_always, [&](const char* path, const char* shown) {
    // A new matcher for each DAT, so that a match or a name from one does not carry over to the
    // next.
    Matcher matcher(dump);
    if (!read_one(path, shown, &matcher, platform::print_always)) return;
    if (matcher.known()) {
      print_shown(messages::kDatKnown, matcher.game(), matcher.romName(), matcher.datName(),
                  matcher.verified() ? messages::kDatVerified : "");
    } else {
      char name[4 * kNameCapacity];
      shown_text(matcher.datName(), kNameCapacity, name, sizeof name);
      platform::print_always(messages::kDatNotIn, name, static_cast<unsigned long>(matcher.entries()));
    }
  });
}

// Follows the same path as print_dat_verdicts but collects the verdicts in two arrays and tells
// problems on standard error, which keeps the JSON document whole.
nlohmann::json dat_verdict_json(const DumpHashes& dump, const char* dat) {
  nlohmann::json known = nlohmann::json::array();
  nlohmann::json notIn = nlohmann::json::array();
  bool any = false;
  each_dat(dat, platform::print_error, [&](const char* path, const char* shown) {
    Matcher matcher(dump);
    if (!read_one(path, shown, &matcher, platform::print_error)) return;
    // Set only once a DAT has been opened, so a folder of files that cannot be opened gives null,
    // as no DAT does.
    any = true;
    if (matcher.known()) {
      known.push_back({{"game", matcher.game()}, {"rom", matcher.romName()}, {"dat", matcher.datName()},
                       {"verified", matcher.verified()}});
    } else {
      notIn.push_back({{"dat", matcher.datName()}, {"entries", matcher.entries()}});
    }
  });
  if (!any) return nullptr;
  return {{"known", known}, {"notIn", notIn}};
}
