// DAT files end to end: --info, --read and --compare say whether the image is a known dump, from
// DATs the tests make from the images they build; a DAT that is not sound costs one line.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "rig.h"

namespace {

using e2e::Rig;
using e2e::RunResult;

// Returns the first capture group of the first match, so each pattern needs exactly the group it
// wants back; no match gives an empty string.
std::string found(const std::string& text, const std::string& pattern) {
  std::smatch match;
  return std::regex_search(text, match, std::regex(pattern)) ? match[1].str() : std::string();
}

// Both are kept as the hexadecimal text the tool prints, so they can be placed in a DAT without
// conversion.
struct Hashes {
  std::string crc;
  std::string sha1;
};

// The image's hashes as --info prints them.
Hashes hashes_of(Rig& rig, const std::string& name) {
  // The hashes come from the tool under test, so the cases here show only that the lookup agrees
  // with --info. That the digests are right is checked against known values in InfoCommandTest.
  const RunResult info = rig.run({{"--info", name}});
  return {found(info.out, "CRC32: ([0-9a-f]{8})\n"), found(info.out, "SHA-1: ([0-9a-f]{40})\n")};
}

// A file under the rig's folder, its own folder made first.
void write_text(Rig& rig, const std::string& name, const std::string& text) {
  const std::size_t slash = name.rfind('/');
  // Makes a single level of folder and ignores the result, so a second file in the same folder is
  // no error; a deeper path would need its parents made first.
  if (slash != std::string::npos) ::mkdir(rig.dir().file(name.substr(0, slash)).c_str(), 0700);
  rig.write_file(name, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// The title holds bytes beyond ASCII, and kKnown repeats them, so a match also shows that they
// pass from the DAT to the output unchanged.
const std::string kTitle = "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0 (Japan)";

// A folder of two DATs, one in each format: the XML one lists the game, the text one does not.
void dats_for(Rig& rig, const Hashes& game, std::size_t size) {
  write_text(rig, "dats/wonderswan.xml",
             "<?xml version=\"1.0\"?>\n<datafile>\n<header><name>Bandai - WonderSwan Color</name></header>\n"
             "<game name=\"" + kTitle + "\"><rom name=\"" + kTitle + ".wsc\" size=\"" + std::to_string(size) +
                 "\" crc=\"" + game.crc + "\" sha1=\"" + game.sha1 + "\" status=\"verified\"/></game>\n</datafile>\n");
  // The entry's size, 65536, is that of the homebrew image in the first test, but its crc is
  // another: an equal size alone must not make a known dump.
  write_text(rig, "dats/other.dat",
             "clrmamepro ( name \"Other\" )\ngame ( name \"x\" rom ( name \"x.ws\" size 65536 crc 01020304 ) )\n");
}

// Puts together the game's name, the rom's name, the DAT's header name and the rom's status, in
// that order, from the entry dats_for writes.
const char* kKnown = "Known dump: \"\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0 (Japan)\" "
                     "(\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0 (Japan).wsc), in Bandai - WonderSwan Color, verified\n";

TEST(DatTest, InfoSaysAfterTheHashesWhereTheImageIsKnownAndWhereNot) {
  Rig rig;
  rig.write_file("game.ws", sim::sample_rom(1 << 17));
  rig.write_file("homebrew.ws", sim::sample_rom(1 << 16));
  dats_for(rig, hashes_of(rig, "game.ws"), 1 << 17);
  const RunResult result = rig.run({{"--dat", "dats", "--info", "game.ws", "homebrew.ws"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  const std::string game = result.out.substr(0, result.out.find("File: homebrew.ws"));
  // If the second heading were missing, the first part would be the whole output and this one
  // empty, so the last expectation would fail instead of passing on the wrong file's text.
  const std::string homebrew = result.out.substr(game.size());
  EXPECT_NE(game.find("\nSHA-1: " + hashes_of(rig, "game.ws").sha1 + "\nNot in Other (1 entries)\n" + kKnown),
            std::string::npos)
      << game;
  // The text DAT is reported before the XML one, although wonderswan.xml is written first; the
  // expected strings depend on that order.
  EXPECT_NE(homebrew.find("Not in Other (1 entries)\nNot in Bandai - WonderSwan Color (1 entries)\n"), std::string::npos)
      << homebrew;
}

TEST(DatTest, ADumpReadAtItsFootersSizeIsKnownAndACompareThatMatchedToo) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  const std::vector<std::uint8_t> image = sim::sample_rom(1 << 17);
  rig.write_file("game.ws", image);
  dats_for(rig, hashes_of(rig, "game.ws"), image.size());
  board.set_flash(e2e::flash_holding(image));
  // No size is given, so the tool must find it itself. The entry lists 131072 bytes, and a dump of
  // any other length would have other hashes and not be known.
  const RunResult read = rig.run({{"--dat", "dats/wonderswan.xml", "--read", "dump.ws"}});
  EXPECT_EQ(read.exitCode, 0) << read.out;
  EXPECT_NE(read.out.find(kKnown), std::string::npos) << read.out;
  EXPECT_EQ(read.out.find("Other"), std::string::npos) << "only the DAT named";
  const RunResult compared = rig.run({{"--dat", "dats", "--compare", "game.ws"}});
  EXPECT_EQ(compared.exitCode, 0) << compared.out;
  EXPECT_NE(compared.out.find(std::string("byte for byte.\n") + "Not in Other (1 entries)\n" + kKnown), std::string::npos)
      << compared.out;
}

// A DAT with a broken entry, or one that is no DAT, costs a line; the run and its verdicts go on.
TEST(DatTest, AnUnsoundDatCostsOneLineAndNeverTheRun) {
  Rig rig;
  rig.write_file("game.ws", sim::sample_rom(1 << 17));
  const Hashes game = hashes_of(rig, "game.ws");
  write_text(rig, "dats/broken.xml",
             "<datafile>\n<game name=\"bad\"><rom name=\"b\" size=\"1\" crc=\"not hex\"/></game>\n"
             "<game name=\"Good\"><rom name=\"g.ws\" size=\"131072\" crc=\"" + game.crc + "\"/></game>\n");
  // The length is given because the first byte is zero: built from the literal alone, the string
  // would end there and the file would be empty.
  write_text(rig, "dats/random.dat", std::string("\x00\xff((\"", 5));
  const RunResult result = rig.run({{"--dat", "dats", "--info", "game.ws"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("The DAT broken.xml holds a rom whose size, crc or sha1 is not a number of its kind at "
                            "line 2: the rest of it is read as it stands.\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(e2e::count_of(result.out, "The DAT broken.xml"), 1u) << "its missing end is no second line";
  EXPECT_NE(result.out.find("Known dump: \"Good\" (g.ws), in broken.xml\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("The DAT random.dat holds "), std::string::npos) << result.out;
}

TEST(DatTest, TheOptionGoesWithTheRunsThatHashAnImage) {
  Rig rig;
  rig.write_file("game.ws", sim::sample_rom(1 << 16));
  // The dats folder is never made and no board is added, so the refusal has to come from the
  // combination of options, before either is looked for.
  const RunResult result = rig.run({{"--dat", "dats", "game.ws"}});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.err,
            "ws-flasher: --dat applies to --read, --info and --compare, whose images it looks up. See ws-flasher "
            "--help.\n");
}

}  // namespace
