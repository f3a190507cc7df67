/*
 * Feeds DAT text in XML and in clrmamepro's own form through read_dat, and compares the roms
 * handed to the sink, and the problem handed back, with what is expected. read_text takes the text
 * by way of a temporary file, because the reader works on an open FILE, and returns the sink and
 * the problem together. The sink flattens a rom into one string, so a whole result compares as a
 * vector. The last test calls the field parsers directly, with neither file nor sink.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/dat_files.h"
#include "temp_dir.h"

namespace {

// What a reader handed on: the DAT's name, and each rom as "game|rom|size|crc|sha1|verified".
struct Recorded final : DatSink {
  std::string name;
  std::vector<std::string> roms;
  void named(const char* dat_name) override { name = dat_name; }
  // The fields are copied into a string during the call, so nothing recorded leans on the pointers
  // in rom afterwards. A field whose has flag is off shows as a dash, which keeps an absent value
  // apart from a zero.
  void rom(const DatRom& rom) override {
    char crc[16] = "-";
    // Padding to eight digits makes the spelling in the DAT irrelevant: crc "1" is recorded as
    // 00000001.
    if (rom.hasCrc) std::snprintf(crc, sizeof crc, "%08x", rom.crc);
    roms.push_back(std::string(rom.game) + "|" + rom.rom + "|" + (rom.hasSize ? std::to_string(rom.size) : "-") +
                   "|" + crc + "|" + (rom.hasSha1 ? rom.sha1 : "-") + (rom.verified ? "|verified" : ""));
  }
};

struct Read {
  Recorded recorded;
  // Its words are looked at after the file is closed, so they have to outlive the reading.
  DatProblem problem;
};

Read read_text(const std::string& text) {
  test::TempDir dir;
  const std::string path = dir.file("x.dat");
  std::FILE* out = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), out);
  // Closing writes out the buffered bytes; without it the reader, which opens the file anew below,
  // could find it short.
  std::fclose(out);
  Read read;
  std::FILE* in = std::fopen(path.c_str(), "rb");
  read.problem = read_dat(in, &read.recorded);
  std::fclose(in);
  return read;
}

const char* kSha = "0123456789abcdef0123456789abcdef01234567";

struct DatCase {
  const char* name;
  std::string text;
  const char* datName;
  std::vector<std::string> roms;
  const char* problem;  // a part of the problem's words; nullptr: none
  // Counted from 1, and compared only where a problem is expected.
  long line;
};

TEST(DatReaderTest, BothFormatsGiveTheirEntriesAndTheirFirstProblem) {
  // A std::string, so that + joins it to the literals below and substr(1) gives the SHA-1 of 39
  // digits.
  const std::string sha = kSha;
  const DatCase cases[] = {
      {"xml",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE datafile>\n<datafile>\n<header><name>Bandai - WonderSwan</name></header>\n"
       "<game name=\"A &amp; B\"><description>x</description>\n"
       "<rom name=\"a.ws\" size=\"65536\" crc=\"0A0B0C0D\" sha1=\"" + sha + "\" status=\"verified\"/></game>\n"
       "<machine name=\"M\"><rom name=\"m.ws\" size=\"131072\" crc=\"1\"/><rom name=\"n.ws\" size=\"1\" crc=\"2\"/></machine>\n"
       "<!-- <game name=\"commented\"><rom name=\"c\" size=\"1\" crc=\"3\"/></game> -->\n"
       "<game name=\"empty\"/>\n</datafile>\n",
       "Bandai - WonderSwan",
       {"A & B|a.ws|65536|0a0b0c0d|" + sha + "|verified", "M|m.ws|131072|00000001|-", "M|n.ws|1|00000002|-"},
       nullptr, 0},
      {"text",
       "clrmamepro (\n\tname \"Bandai - WonderSwan (text)\"\n\tversion 2024\n)\n\n"
       "game (\n\tname \"A (Japan)\"\n\tdescription \"A\"\n\trom ( name \"a.ws\" size 65536 crc 0a0b0c0d sha1 " + sha +
       " flags verified )\n)\nresource ( name \"R\" rom ( name \"r.bin\" size 2 crc ffffffff ) )\n",
       "Bandai - WonderSwan (text)",
       {"A (Japan)|a.ws|65536|0a0b0c0d|" + sha + "|verified", "R|r.bin|2|ffffffff|-"},
       nullptr, 0},
      {"xml, a bad entry among good ones",
       "<datafile>\n<game name=\"good\"><rom name=\"g\" size=\"1\" crc=\"1\"/></game>\n"
       "<game name=\"bad\"><rom name=\"b\" size=\"1\" crc=\"xyz\"/></game>\n"
       "<game name=\"later\"><rom name=\"l\" size=\"2\" crc=\"2\"/></game>\n</datafile>\n",
       "", {"good|g|1|00000001|-", "later|l|2|00000002|-"}, "not a number", 3},
      {"text, a bad entry among good ones",
       "game ( name \"good\" rom ( name \"g\" size 1 crc 1 ) )\n"
       "game ( name \"bad\" rom ( name \"b\" size 1x crc 1 ) )\n"
       "game ( name \"later\" rom ( name \"l\" size 2 crc 2 ) )\n",
       "", {"good|g|1|00000001|-", "later|l|2|00000002|-"}, "not a number", 2},
      {"xml, a game not well-formed",
       "<datafile>\n<game name=\"a\"><rom name=\"a\" size=\"1\" crc=\"1\"></game>\n"
       "<game name=\"b\"><rom name=\"b\" size=\"1\" crc=\"2\"/></game>\n</datafile>\n",
       "", {"b|b|1|00000002|-"}, "not well-formed", 2},
      {"xml, cut short", "<datafile>\n<game name=\"a\"><rom name=\"a\" size=\"1\" crc=\"1\"/>\n", "", {}, "cut short", 2},
      {"text, cut short", "game ( name \"a\"\n rom ( name \"a\" size 1 crc 1", "", {}, "cut short", 2},
      {"text, a SHA-1 one digit short",
       "game ( name \"a\" rom ( name \"a\" size 1 crc 1 sha1 " + sha.substr(1) + " ) )\n", "", {}, "not a number", 1},
      {"not a DAT at all", "\x7f\x45LF\x01\x02 garbage ((((", "", {}, "without its parenthesis", 1},
      {"empty", "", "", {}, nullptr, 0},
  };
  for (const DatCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Read read = read_text(c.text);
    EXPECT_EQ(read.recorded.name, c.datName);
    EXPECT_EQ(read.recorded.roms, c.roms);
    if (c.problem == nullptr) {
      EXPECT_EQ(read.problem.what, nullptr) << read.problem.what;
      continue;
    }
    // Building a std::string from a null pointer is undefined, so a missing problem ends the test
    // here.
    ASSERT_NE(read.problem.what, nullptr);
    EXPECT_NE(std::string(read.problem.what).find(c.problem), std::string::npos) << read.problem.what;
    EXPECT_EQ(read.problem.line, c.line);
  }
}

// A DAT far larger than the reader's window is read a game at a time: the last game of 4 MiB is
// there, with its line.
TEST(DatReaderTest, ADatLargerThanTheWindowIsReadWhole) {
  std::string text = "<datafile>\n<header><name>big</name></header>\n";
  int games = 0;
  // 4u << 20 is 4194304 bytes; the loop stops after the first game that reaches it.
  while (text.size() < (4u << 20)) {
    text += "<game name=\"g" + std::to_string(games) + "\"><description>padding padding padding padding</description>"
            "<rom name=\"r\" size=\"1\" crc=\"" + std::to_string(games % 10) + "\"/></game>\n";
    ++games;
  }
  // Size 7 sets this game apart from the ones above, which have size 1.
  text += "<game name=\"last\"><rom name=\"r\" size=\"7\" crc=\"7\"/></game>\n</datafile>\n";
  const Read read = read_text(text);
  EXPECT_EQ(read.problem.what, nullptr);
  // One more than the loop counted, for the game added after it. An ASSERT, because back() on an
  // empty vector is undefined.
  ASSERT_EQ(read.recorded.roms.size(), static_cast<std::size_t>(games) + 1);
  EXPECT_EQ(read.recorded.roms.back(), "last|r|7|00000007|-");
}

TEST(DatReaderTest, AnElementLargerThanTheWindowIsOneProblem) {
  std::string text = "<datafile>\n<game name=\"huge\"><description>";
  text += std::string(2u << 20, 'x');
  text += "</description></game>\n</datafile>\n";
  const Read read = read_text(text);
  ASSERT_NE(read.problem.what, nullptr);
  EXPECT_NE(std::string(read.problem.what).find("larger than 1 MiB"), std::string::npos);
  EXPECT_EQ(read.problem.line, 2);
}

TEST(DatFieldsTest, HexIsHexAndASizeIsDigits) {
  std::uint32_t crc = 0;
  EXPECT_TRUE(parse_crc("DEADbeef", &crc));
  EXPECT_EQ(crc, 0xDEADBEEFu);
  // An empty text, nine digits, a letter past f, a prefix and a leading blank. strtoul with base
  // 16 would take the last two, so the parser has to be stricter than that.
  for (const char* bad : {"", "123456789", "12g4", "0x12", " 12"}) EXPECT_FALSE(parse_crc(bad, &crc)) << bad;
  // Forty digits and the terminating null.
  char sha1[41];
  EXPECT_TRUE(parse_sha1("0123456789ABCDEF0123456789abcdef01234567", sha1));
  EXPECT_STREQ(sha1, "0123456789abcdef0123456789abcdef01234567");
  // First 39 digits, then 40 with a last one that is not hex.
  EXPECT_FALSE(parse_sha1("0123456789ABCDEF0123456789abcdef0123456", sha1));
  EXPECT_FALSE(parse_sha1("0123456789ABCDEF0123456789abcdef0123456z", sha1));
  std::uint64_t size = 0;
  // Five below the largest 64-bit value, so it still fits; the twenty nines below do not.
  EXPECT_TRUE(parse_size("18446744073709551610", &size));
  for (const char* bad : {"", "-1", "1e3", "99999999999999999999"}) EXPECT_FALSE(parse_size(bad, &size)) << bad;
}

}  // namespace
