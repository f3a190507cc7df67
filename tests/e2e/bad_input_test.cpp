// Bad input: settings files and ROM paths of every odd kind end as the tool's endings say, with
// a clear message and no crash or hang.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "flash_check.h"
#include "rig.h"

namespace {

using e2e::count_of;
using e2e::Rig;
using e2e::RunOptions;
using e2e::RunResult;

struct SettingsCase {
  std::string content;
  const char* error;  // what the tool says on standard error
};

TEST(BadInputTest, OddSettingsFilesStillLeadToTheBoard) {
  // Fewer than two numbers name no usable pair, but only exactly one counts as corrupt; "COM3"
  // yields none, as its first character is no digit. The fourth value of the third case is never
  // read, and the huge numbers saturate. The binary case gives its length because the leading zero
  // byte would otherwise end the string.
  const SettingsCase cases[] = {
      {"", ""},
      {"3", "Config file is corrupt\n"},
      {"3\n1000000\n1\n9\n", ""},
      {"-5\n1000000\n1\n", ""},
      {"0\n1000000\n1\n", ""},
      {"31\n1000000\n1\n", ""},
      {"99999999999999999999\n99999999999999999999\n99999999999999999999\n", ""},
      {"COM3\n", ""},
      {std::string("\x00\xff\x7f\x80\x01 binary", 13), ""},
  };
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "config.ini \"" << c.content << "\"");
    // A new rig for each case, since a successful scan rewrites config.ini.
    Rig rig;
    rig.add_board(3);
    rig.write_file("config.ini", std::vector<std::uint8_t>(c.content.begin(), c.content.end()));
    RunResult result = rig.run({{"missing.ws"}});
    // Compares the whole of standard error, so an empty string demands silence.
    EXPECT_EQ(result.err, c.error);
    EXPECT_NE(result.out.find("Connected on COM port: 3 at 1.7M Baud\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.exitCode, 1) << "ends at the missing ROM, not before";
  }
}

// A directory must count as a missing settings file, and the rewrite after the scan must not
// replace it.
TEST(BadInputTest, ASettingsDirectoryIsNoFileAndIsLeftAlone) {
  Rig rig;
  rig.add_board(3);
  ASSERT_EQ(mkdir(rig.dir().file("config.ini").c_str(), 0755), 0);
  RunResult result = rig.run({{"missing.ws"}});
  EXPECT_EQ(result.err, "Config file not found\n");
  EXPECT_NE(result.out.find("Connected on COM port: 3 at 1.7M Baud\n"), std::string::npos);
  struct stat status {};
  ASSERT_EQ(stat(rig.dir().file("config.ini").c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
}

// The single value 9 leads to a scan, which ends in an attempt to rewrite the file. On POSIX a
// rename over a file needs no write permission on it, so the mode alone would not prove that the
// content stays.
TEST(BadInputTest, AReadOnlySettingsFileIsReadButNotRewritten) {
  Rig rig;
  rig.add_board(3);
  std::string path = rig.write_file("config.ini", {'9', '\n'});
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  RunResult result = rig.run({{"missing.ws"}});
  EXPECT_EQ(result.err, "Config file is corrupt\n");
  EXPECT_NE(result.out.find("Connected on COM port: 3 at 1.7M Baud\n"), std::string::npos);
  EXPECT_EQ(rig.read_file("config.ini"), "9\n");
}

struct PathCase {
  std::string argument;
  std::string shown;  // the display name
};

TEST(BadInputTest, RomPathsThatCannotBeOpenedEndWithFileNotFound) {
  Rig rig;
  rig.add_board(3);
  ASSERT_EQ(mkfifo(rig.dir().file("fifo.ws").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(rig.dir().file("folder").c_str(), 0755), 0);
  // Opening a FIFO that has no writer can block, hence the check for a time-out below. The last
  // case shows the y directory, not game.ws: a work copy cut at 253 characters ends after 245 of
  // the y's, and the display keeps 99.
  const PathCase cases[] = {
      {"", ""},
      {"///", "///"},
      {"folder", "folder"},
      {"folder/", "folder"},
      {"fifo.ws", "fifo.ws"},
      {"/dev/null", "null"},
      {std::string(5000, 'x'), std::string(99, 'x')},
      {"nowhere/" + std::string(300, 'y') + "/game.ws", std::string(99, 'y')},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "path of " << c.argument.size() << " characters: " << c.argument.substr(0, 40));
    RunResult result = rig.run({{c.argument}});
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 1);
    // The display name may be cut, but the error line repeats the argument in full.
    std::string tail = "\nROM File selected: " + c.shown + "\n\n\n" + c.argument + " \nFile not found\n";
    // Stops here on short output, where the subtraction below would wrap round and substr would
    // throw.
    ASSERT_GE(result.out.size(), tail.size());
    EXPECT_EQ(result.out.substr(result.out.size() - tail.size()), tail);
  }
}

TEST(BadInputTest, AFileTheUserMayNotReadIsNotFound) {
  Rig rig;
  rig.add_board(3);
  std::string path = rig.write_file("secret.ws", sim::sample_rom(100));
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  RunOptions options{{"secret.ws"}};
  // Mode 0600 still lets the owner read, and root reads whatever the mode, so the refusal shows
  // only under another user.
  options.asNobody = true;
  RunResult result = rig.run(options);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.out.find("\nsecret.ws \nFile not found\n"), std::string::npos) << result.out;
}

TEST(BadInputTest, LongAndNonAsciiPathsThatExistAreFlashed) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  std::string dir;
  // Six levels of 50 letters and a slash make 306 characters before the name even starts.
  for (int i = 0; i < 6; ++i) {
    dir += std::string(50, static_cast<char>('a' + i)) + "/";
    ASSERT_EQ(mkdir(rig.dir().file(dir).c_str(), 0755), 0);
  }
  // The c is written as \x63 because a hex escape takes in every hex digit that follows: a plain c
  // after \xA9 would become part of it.
  std::string name = "sp\xC3\xA9\x63ial \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.ws";
  std::vector<std::uint8_t> image = sim::sample_rom(5000);
  std::string path = rig.write_file(dir + name, image);
  ASSERT_GT(path.size(), 253u);
  RunResult result = rig.run({{path}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(sim::check_flash(board.flash(), image).problem, "");

  // The relative path is past the limit too, so the flashing must use the full argument while the
  // name shown is cut.
  RunResult relative = rig.run({{dir + name}});
  EXPECT_EQ(relative.exitCode, 0);
  EXPECT_EQ(count_of(relative.out, "\nROM File selected: " + name + "\n\n"), 0u)
      << "past 253 characters the work copy ends inside the directories";
  // The counterpart: the same name on a short path is shown whole, so its absence above comes from
  // the length and not from the non-ASCII letters.
  Rig short_rig;
  sim::Board& other = short_rig.add_board(3);
  short_rig.write_file(name, image);
  RunResult plain = short_rig.run({{name}});
  EXPECT_NE(plain.out.find("\nROM File selected: " + name + "\n\n"), std::string::npos);
  EXPECT_EQ(sim::check_flash(other.flash(), image).problem, "");
}

}  // namespace
