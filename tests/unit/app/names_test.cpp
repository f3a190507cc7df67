#include <gtest/gtest.h>

#include <string>

#include "board_fixture.h"
#include "app/names.h"
#include "app/readback.h"
#include "board/link.h"
#include "board/models.h"
#include "platform/os.h"

namespace {

// Paths in the tests are written with '|' for this OS's separator and '~' for the other OS's,
// which is an ordinary character here.
std::string native(std::string path) {
  const char other = platform::kPathSeparator == '/' ? '\\' : '/';
  for (char& c : path) {
    if (c == '|') c = platform::kPathSeparator;
    if (c == '~') c = other;
  }
  return path;
}

std::string display_name(const std::string& path) {
  char name[kDisplayNameCapacity];
  rom_display_name(native(path).c_str(), name);
  return name;
}

TEST(DisplayNameTest, IsTheLastPieceOfThePath) {
  struct Case {
    std::string path;
    std::string name;
  };
  const Case cases[] = {
      {"|home|ann|roms|game.ws", "game.ws"},
      {"C:|roms|game.ws", "game.ws"},
      {"roms||game.wsc", "game.wsc"},
      {"game.ws", "game.ws"},
      {"roms|", "roms"},  // a trailing separator: the last directory
      {"|||a|||", "a"},
      {"roms~sub~game.ws", native("roms~sub~game.ws")},  // the other OS's separator is an ordinary character
      {"", ""},  // no piece at all: the path as it is
      {"|||", native("|||")},
      {"|m\xC3\xBCsic|sp\xC3\xA9\x63ial.ws", "sp\xC3\xA9\x63ial.ws"},
  };
  for (const Case& c : cases) EXPECT_EQ(display_name(c.path), c.name) << c.path;
}

TEST(DisplayNameTest, IsCutToNinetyNineCharacters) {
  std::string longName(120, 'n');
  EXPECT_EQ(display_name("|roms|" + longName), std::string(99, 'n'));
  EXPECT_EQ(display_name(longName), std::string(99, 'n'));
}

TEST(DisplayNameTest, OnlyTheFirst253CharactersOfThePathCount) {
  std::string path = "|" + std::string(240, 'd') + "|" + std::string(30, 'f');
  // The work copy ends 11 characters into the file name.
  EXPECT_EQ(display_name(path), std::string(11, 'f'));
  // Past that length the last piece of the work copy may be a directory.
  EXPECT_EQ(display_name("|" + std::string(260, 'd') + "|game.ws"), std::string(99, 'd'));
}

TEST(DisplayNameTest, NeverSplitsAMultiByteCharacter) {
  std::string accented;
  for (int i = 0; i < 60; ++i) accented += "\xC3\xA9";  // 120 bytes, 60 characters
  std::string name = display_name("|roms|" + accented);
  EXPECT_EQ(name.size(), 98u) << "99 bytes would end inside a character";
}

// A deep path of 106 characters in 294 UTF-8 bytes. Windows counts the 253 in characters (UTF-16
// units), so the file's own name shows; POSIX counts bytes, as it always has, and the cut ends in
// the folder's name.
TEST(DisplayNameTest, ADeepPathOfFewerThan253CharactersShowsItsFileOnWindows) {
  const std::string wonder = "\xE3\x83\xAF\xE3\x83\xB3\xE3\x83\x80\xE3\x83\xBC\xE3\x82\xB9\xE3\x83\xAF\xE3\x83\xB3";
  std::string folder;
  for (int i = 0; i < 13; ++i) folder += wonder;  // 91 characters, 273 bytes
  const std::string game = "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.ws";  // 6 characters
  const std::string deeper = "C:|roms|" + folder + "|" + game;  // 106 characters, 294 bytes
  ASSERT_EQ(native(deeper).size(), 8u + 273u + 1u + 12u);
  std::string name = display_name(deeper);
  if (platform::kWindows) {
    EXPECT_EQ(name, game);
  } else {
    EXPECT_NE(name, game);
    EXPECT_EQ(name.rfind(wonder, 0), 0u) << "a cut of the folder's name";
  }
  // Characters past the plane of 16-bit units count twice, as Windows counts them.
  std::string emoji;
  for (int i = 0; i < 127; ++i) emoji += "\xF0\x9F\x8E\xAE";  // 254 units
  std::string cut = display_name("|" + emoji);
  if (platform::kWindows) EXPECT_EQ(cut.size(), 4u * 24u) << "1 + 252 of the 253 units, the name cut to 99 bytes";
}

TEST(ShownTextTest, EscapesWhatAConsoleWouldObeyAndCutsBetweenCharacters) {
  struct Case {
    const char* raw;
    std::size_t columns;
    const char* shown;
  };
  const Case cases[] = {
      {"FT232R USB UART", 40, "FT232R USB UART"},
      {"", 40, ""},
      {"exactly ten", 11, "exactly ten"},
      {"one too many", 11, "one too ..."},
      {"\x1b[31mred", 40, "\\x1B[31mred"},
      {"bell\x07", 40, "bell\\x07"},
      {"del\x7f", 40, "del\\x7F"},
      {"back\\slash", 40, "back\\\\slash"},
      {"c1 \xC2\x9B" "2J", 40, "c1 \\xC2\\x9B2J"},          // CSI as a C1 control
      {"bad \xFF\xFE", 40, "bad \\xFF\\xFE"},              // no UTF-8 at all
      {"cut \xE3\x82", 40, "cut \\xE3\\x82"},              // a sequence cut short
      {"\xE3\x82\xB7\xE3\x82\xB7\xE3\x82\xB7\xE3\x82\xB7\xE3\x82\xB7", 4, "\xE3\x82\xB7..."},
      {"\xC3\xA9t\xC3\xA9", 40, "\xC3\xA9t\xC3\xA9"},
      {"abc", 2, "..."},
  };
  for (const Case& c : cases) {
    char out[128];
    shown_text(c.raw, c.columns, out, sizeof out);
    EXPECT_STREQ(out, c.shown) << c.raw;
  }
  char small[8];
  shown_text("a long string", 40, small, sizeof small);
  EXPECT_STREQ(small, "a lo...") << "the room given is never passed";
}

TEST(PcbNameTest, NamesTheKnownCodesAndNoOthers) {
  struct Case {
    int code;
    const char* name;
  };
  const Case cases[] = {{1, "v1.0"},     {2, "v1.1/v1.2"}, {4, "v1.3"},  {5, "v1.4"},      {47, "v1.4"},
                        {89, "v1.4"},    {90, "Vesk"},     {100, "Plon"}, {101, "Plon v1.1"}, {0, "Unknown"},
                        {3, "Unknown"},  {91, "Unknown"},  {99, "Unknown"}, {102, "Unknown"}, {255, "Unknown"}};
  for (const Case& c : cases) EXPECT_STREQ(shown_model_name(board_model_name(static_cast<std::uint8_t>(c.code))), c.name) << c.code;
}

}  // namespace
