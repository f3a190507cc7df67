/*
 * Checks how the settings file config.ini is read into a Config and written back from a BoardLink.
 * The file holds a one-based port, a rate and a third value, while the program works with a
 * zero-based port index, so reading and writing shift the port in opposite directions. The tests
 * cover damaged, missing and read-only files as well as a round trip.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "board_fixture.h"
#include "board/connection.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

bool exists(const char* name) { return fs::exists(name); }

void make_read_only(const char* name) {
  fs::permissions(name, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

class ConfigTest : public test::BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    // The settings file is named without a path, so each test works inside its own temporary
    // directory and leaves it again in TearDown.
    dir_.enter();
  }
  void TearDown() override { dir_.leave(); }

  static void write_settings(const std::string& content) {
    // Binary mode keeps the bytes as given, including the \r\n, the zero byte and the bytes above
    // 0x7f in the cases below.
    std::ofstream("config.ini", std::ios::binary) << content;
  }

  test::TempDir dir_;
};

// In text mode, so that the file's line ends read as '\n' wherever it was written.
std::string read_text(const char* name) {
  std::ifstream in(name);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string read_config_errors(Config* config) {
  testing::internal::CaptureStderr();
  read_config(config);
  return testing::internal::GetCapturedStderr();
}

BoardLink link_on(std::int32_t port, std::int32_t rate) {
  BoardLink link;
  link.port = port;
  link.rate = rate;
  return link;
}

// One file content and what reading it must yield. The length is kept apart because the content
// may hold zero bytes; port is the resulting zero-based index.
struct ReadCase {
  const char* content;
  std::size_t length;
  const char* message;
  std::int32_t port;
  std::int32_t rate;
  std::int32_t pause;
};

// Expands to two initializers, the text and its length without the terminator. It needs a string
// literal: sizeof on a pointer would give the pointer's size, and strlen would stop at an embedded
// zero byte.
#define CONTENT(text) text, sizeof(text) - 1

// Numbers are read until one fails to parse, and fields not reached keep their initial values. Two
// numbers are enough: "5\n115200\n" gives index 4 and that rate, with the third value still 1.
// Exactly one number gives the error message, and the port is then not lowered by one.
const ReadCase kReadCases[] = {
    {CONTENT("3\n1000000\n1\n"), "", 2, 1000000, 1},
    {CONTENT("3 1700000 0"), "", 2, 1700000, 0},
    {CONTENT("3\n\n\n  1000000 \t\r\n 2"), "", 2, 1000000, 2},
    {CONTENT("5\n115200\n"), "", 4, 115200, 1},
    // No number: the index before, minus one, so the initial COM8 becomes COM7.
    {CONTENT(""), "", 6, 1000000, 1},
    {CONTENT("x3\n1000000\n1"), "", 6, 1000000, 1},
    {CONTENT("\x01\xff\x00\x80junk"), "", 6, 1000000, 1},
    // One number: taken as the index itself.
    {CONTENT("3"), "Config file is corrupt\n", 3, 1000000, 1},
    {CONTENT("3\nabc\n1"), "Config file is corrupt\n", 3, 1000000, 1},
    {CONTENT("+4\n-\n"), "Config file is corrupt\n", 4, 1000000, 1},
    // Out of the port table: left for the driver to refuse.
    {CONTENT("-1\n1000000\n1"), "", -2, 1000000, 1},
    {CONTENT("0\n1000000\n1"), "", -1, 1000000, 1},
    {CONTENT("31\n1000000\n1"), "", 30, 1000000, 1},
    // Numbers beyond an int saturate instead of wrapping.
    {CONTENT("99999999999999999999\n1\n1"), "", INT_MAX - 1, 1, 1},
    {CONTENT("-99999999999999999999\n-5\n7"), "", INT_MIN, -5, 7},
    {CONTENT("3\n1000000\n1\n4\n"), "", 2, 1000000, 1},
};

TEST_F(ConfigTest, ReadsThreeNumbersAndActsOnHowManyItFound) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(testing::Message() << "content \"" << std::string(c.content, c.length) << "\"");
    // A new Config for each case, since a value left from the case before would pass for a
    // built-in one.
    Config config;
    write_settings(std::string(c.content, c.length));
    EXPECT_EQ(read_config_errors(&config), c.message);
    EXPECT_EQ(config.port, c.port);
    EXPECT_EQ(config.rate, c.rate);
    EXPECT_EQ(config.pauseWhenCompleted, c.pause);
  }
}

TEST_F(ConfigTest, AMissingFileLeavesTheBuiltInValues) {
  Config config;
  EXPECT_EQ(read_config_errors(&config), "Config file not found\n");
  // With no file the index stays 7, whereas an empty file lowers it to 6.
  EXPECT_EQ(config.port, 7);
  EXPECT_EQ(config.rate, 1000000);
  EXPECT_EQ(config.pauseWhenCompleted, 1);
}

TEST_F(ConfigTest, ADirectoryIsNoSettingsFile) {
  ASSERT_TRUE(fs::create_directory("config.ini"));
  Config config;
  EXPECT_EQ(read_config_errors(&config), "Config file not found\n");
  EXPECT_EQ(config.port, 7);
  write_config(link_on(2, 1000000), 1);  // refused quietly
  EXPECT_TRUE(fs::is_directory("config.ini"));
  EXPECT_FALSE(exists("config.ini.tmp")) << "no temporary file is left behind";
}

TEST_F(ConfigTest, WritesThePortOneBasedTheRateAndTheThirdValue) {
  write_config(link_on(2, 1000000), 1);
  EXPECT_EQ(read_text("config.ini"), "3\n1000000\n1\n");
  // Index 29 is written as 30, and the third value is passed through unchecked, even when
  // negative.
  write_config(link_on(29, 1000000), -4);
  EXPECT_EQ(read_text("config.ini"), "30\n1000000\n-4\n");
  EXPECT_FALSE(exists("config.ini.tmp"));
}

TEST_F(ConfigTest, WhatIsWrittenReadsBackTheSame) {
  write_config(link_on(11, 1700000), 0);
  Config config;
  EXPECT_EQ(read_config_errors(&config), "");
  EXPECT_EQ(config.port, 11);
  EXPECT_EQ(config.rate, 1700000);
  EXPECT_EQ(config.pauseWhenCompleted, 0);
}

TEST_F(ConfigTest, AReadOnlyFileKeepsItsContent) {
  write_settings("9\n1000000\n1\n");
  // On POSIX a rename can replace a read-only file, so the content check would catch a writer that
  // swaps in a new file without regard to the old one's mode.
  make_read_only("config.ini");
  write_config(link_on(2, 1000000), 1);
  EXPECT_EQ(read_text("config.ini"), "9\n1000000\n1\n");
}

}  // namespace
