/*
 * Checks what is said about one fixed dump when it is looked up in DAT files: the printed lines,
 * and in two tests the JSON as well. A test writes its DATs to a temporary folder, names the file
 * or the folder, or passes null for the default one, and compares the captured output in full.
 * Wording, order and line breaks are therefore all part of what is checked. The entries are made
 * to agree with dump() or to differ from it in chosen fields, so changing its values changes the
 * verdicts.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "app/dat_match.h"
#include "board_fixture.h"
#include "temp_dir.h"

namespace {

// The dump the DATs are asked about.
DumpHashes dump() {
  DumpHashes hashes;
  hashes.size = 131072;
  hashes.crc = 0x1234ABCD;
  // Forty lower-case digits; an entry that spells them in capitals is expected to match too.
  std::snprintf(hashes.sha1, sizeof hashes.sha1, "%s", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
  return hashes;
}

void write(const std::string& path, const std::string& text) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  // ASSERT_NE returns from the function it stands in, so a failure here ends write() but not the
  // test that called it. It also needs that function to return void.
  ASSERT_NE(out, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
}

// roms takes whole game elements, not bare rom elements; name is what the verdict calls the DAT.
std::string xml_dat(const std::string& name, const std::string& roms) {
  return "<?xml version=\"1.0\"?>\n<datafile>\n<header><name>" + name + "</name></header>\n" + roms + "</datafile>\n";
}

// A Japanese title, as the preservation groups' DATs name their games.
const std::string kTitle = "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0 (Japan)";

struct MatchCase {
  const char* name;
  std::string rom;  // the entry's attributes
  std::string said;
};

TEST(DatMatchTest, AMatchIsBySha1WhereTheEntryHasOneAndOtherwiseByCrcAndSize) {
  const std::string sha = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
  // The SHA-1 outranks the rest both ways: size 5 does not spoil a match by SHA-1, and an entry
  // with the dump's CRC32 and size but another SHA-1 is no match. Without a SHA-1 both CRC32 and
  // size must be there and agree, so a lone CRC32 is not enough.
  const MatchCase cases[] = {
      {"the SHA-1, verified", "size=\"131072\" crc=\"1234abcd\" sha1=\"" + sha + "\" status=\"verified\"",
       "Known dump: \"" + kTitle + "\" (game.wsc), in WonderSwan, verified\n"},
      {"the SHA-1 alone, whatever the size", "size=\"5\" sha1=\"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\"",
       "Known dump: \"" + kTitle + "\" (game.wsc), in WonderSwan\n"},
      {"CRC32 and size", "size=\"131072\" crc=\"1234ABCD\"", "Known dump: \"" + kTitle + "\" (game.wsc), in WonderSwan\n"},
      {"CRC32 with another size", "size=\"65536\" crc=\"1234abcd\"", "Not in WonderSwan (1 entries)\n"},
      {"CRC32 and size, another SHA-1", "size=\"131072\" crc=\"1234abcd\" sha1=\"" + std::string(40, 'b') + "\"",
       "Not in WonderSwan (1 entries)\n"},
      {"a CRC32 alone", "crc=\"1234abcd\"", "Not in WonderSwan (1 entries)\n"},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    write(dir.file("one.dat"), xml_dat("WonderSwan", "<game name=\"" + kTitle + "\"><rom name=\"game.wsc\" " + c.rom +
                                                         "/></game>\n"));
    EXPECT_EQ(test::printed([&] { print_dat_verdicts(dump(), dir.file("one.dat").c_str()); }), c.said);
  }
}

// A folder's DATs are read in name order, each with its verdict; a DAT with a bad entry costs one
// line and keeps its good ones; files of other kinds are passed over.
TEST(DatMatchTest, AFolderGivesAVerdictPerDatAndABadEntryCostsOneLine) {
  test::TempDir dir;
  write(dir.file("a.xml"), xml_dat("First", "<game name=\"x\"><rom name=\"x\" size=\"1\" crc=\"1\"/></game>\n"));
  write(dir.file("b.dat"), "clrmamepro ( name \"Second\" )\n"
                           "game ( name \"bad\" rom ( name \"b\" size 1 crc nothex ) )\n"
                           "game ( name \"" + kTitle + "\" rom ( name \"g.ws\" size 131072 crc 1234abcd ) )\n");
  // This entry has the dump's CRC32 and size, so reading the file would add a verdict and break
  // the comparison.
  write(dir.file("notes.txt"), "game ( name \"t\" rom ( name \"t\" size 131072 crc 1234abcd ) )\n");
  const std::string said = test::printed([&] { print_dat_verdicts(dump(), dir.path().c_str()); });
  // The verdicts use the names in the headers, First and Second, while the line about the bad
  // entry uses the file's name, b.dat.
  EXPECT_EQ(said,
            "Not in First (1 entries)\n"
            "The DAT b.dat holds a rom whose size, crc or sha1 is not a number of its kind at line 2: the rest of it "
            "is read as it stands.\n"
            "Known dump: \"" + kTitle + "\" (g.ws), in Second\n");
}

TEST(DatMatchTest, APathThatIsNoDatIsOneLineAndNoDatAnywhereSaysNothing) {
  test::TempDir dir;
  EXPECT_EQ(test::printed([&] { print_dat_verdicts(dump(), dir.file("none").c_str()); }),
            "The DAT " + dir.file("none") + " is neither a file nor a folder.\n");
  // The folder exists but is empty: unlike the missing path above, that is not worth a line, and
  // the JSON is null.
  EXPECT_EQ(test::printed([&] { print_dat_verdicts(dump(), dir.path().c_str()); }), "");
  EXPECT_TRUE(dat_verdict_json(dump(), dir.path().c_str()).is_null());
}

#if !defined(_WIN32)
// Without --dat, the DATs in the user's data folder are read. (On Windows it is %APPDATA%: the
// wine prefix's own.)
TEST(DatMatchTest, TheDefaultFolderIsTheUsersDataFolder) {
  test::TempDir dir;
  // mkdir makes one level at a time, so the parent comes first.
  ASSERT_EQ(::mkdir(dir.file("ws-flasher").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(dir.file("ws-flasher/dat").c_str(), 0700), 0);
  write(dir.file("ws-flasher/dat/w.dat"),
        "game ( name \"Here\" rom ( name \"h.ws\" size 131072 crc 1234abcd flags verified ) )\n");
  const char* before = std::getenv("XDG_DATA_HOME");
  // Copied before setenv, which may make the pointer from getenv invalid.
  const std::string kept = before != nullptr ? before : "";
  ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  const std::string said = test::printed([&] { print_dat_verdicts(dump(), nullptr); });
  const nlohmann::json json = dat_verdict_json(dump(), nullptr);
  // Put back before the checks, so that a failing ASSERT cannot leave later tests with this
  // folder. A variable that was not set is removed rather than set to an empty text.
  if (before != nullptr) ::setenv("XDG_DATA_HOME", kept.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(said, "Known dump: \"Here\" (h.ws), in w.dat, verified\n") << "a DAT with no header is named by its file";
  // at() throws on a value that is not an object, so the test stops here first.
  ASSERT_TRUE(json.is_object());
  EXPECT_EQ(json.at("known").at(0).at("game"), "Here");
  EXPECT_EQ(json.at("known").at(0).at("verified"), true);
  EXPECT_TRUE(json.at("notIn").empty());
}
#endif

}  // namespace
