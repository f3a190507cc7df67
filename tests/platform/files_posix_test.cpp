/*
 * Exercises the POSIX file layer on real files, with a TempDir for each test: what it agrees to
 * open, and how it replaces a file whole. A replacement is either one replace_file call, or
 * begin_replacement, then append_to_replacement, then commit_replacement or abandon_replacement.
 * Those later calls take no handle, so the layer itself holds the replacement under way and the
 * order of calls matters. Most checks look at the disk afterwards: the content under the final
 * name, and whether a temporary file still lies beside it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "temp_dir.h"

namespace {

TEST(FilesPosixTest, OpensOnlyRegularFiles) {
  test::TempDir dir;
  std::ofstream(dir.file("rom.ws")) << "abc";
  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
  // A plain open of a FIFO for reading waits for a writer, and none ever comes here: a layer that
  // opened it that way would hang the test instead of failing it.
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);

  std::FILE* rom = platform::open_regular_file(dir.file("rom.ws").c_str(), "rb");
  ASSERT_NE(rom, nullptr);
  std::uint64_t size = 0;
  EXPECT_TRUE(platform::file_size(rom, &size));
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(std::fgetc(rom), 'a') << "the size is taken without moving the read position";
  std::fclose(rom);

  EXPECT_EQ(platform::open_regular_file(dir.file("folder").c_str(), "rb"), nullptr);
  EXPECT_EQ(platform::open_regular_file(dir.file("fifo").c_str(), "rb"), nullptr) << "and without blocking";
  EXPECT_EQ(platform::open_regular_file(dir.file("missing").c_str(), "rb"), nullptr);
  EXPECT_EQ(platform::open_regular_file("/dev/null", "rb"), nullptr);
}

TEST(FilesPosixTest, ReplacesAFileWhole) {
  test::TempDir dir;
  std::string name = dir.file("config.ini");
  ASSERT_TRUE(platform::replace_file(name.c_str(), "one\n", 4));
  // The second content is one byte shorter on purpose: written over the first without truncation
  // it would leave "two\n".
  ASSERT_TRUE(platform::replace_file(name.c_str(), "two", 3));
  std::ifstream in(name);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), "two");
  EXPECT_NE(access((name + ".tmp").c_str(), F_OK), 0);
}

TEST(FilesPosixTest, LeavesAReadOnlyFileAndADirectoryAlone) {
  test::TempDir dir;
  std::string name = dir.file("config.ini");
  std::ofstream(name) << "old";
  // Renaming over a file needs write permission on its folder, not on the file, so mode 0444 alone
  // would not stop a rename: the refusal has to come from a look at the file itself.
  ASSERT_EQ(chmod(name.c_str(), 0444), 0);
  EXPECT_FALSE(platform::replace_file(name.c_str(), "new", 3));
  std::ifstream in(name);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "old");

  std::string folder = dir.file("folder");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  EXPECT_FALSE(platform::replace_file(folder.c_str(), "new", 3));
  EXPECT_NE(access((folder + ".tmp").c_str(), F_OK), 0);
}

// A file that cannot be opened gives the same empty string as an empty one.
std::string content_of(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Leftovers under every name the temporary file could take first, the old fixed name among them,
// each a hard link to a file that must keep its content.
TEST(FilesPosixTest, ALeftoverUnderATemporaryNameIsNeverWrittenThrough) {
  test::TempDir dir;
  std::string victim = dir.file("victim");
  std::ofstream(victim) << "keep";
  std::string config = dir.file("config.ini");
  std::vector<std::string> leftovers = {config + ".tmp"};
  // With process id 4711 this takes config.ini.part-4711-0 to config.ini.part-4711-2, so the
  // replacement has to get past three taken names.
  for (int attempt = 0; attempt < 3; ++attempt) {
    leftovers.push_back(config + ".part-" + std::to_string(getpid()) + "-" + std::to_string(attempt));
  }
  for (const std::string& name : leftovers) ASSERT_EQ(link(victim.c_str(), name.c_str()), 0) << name;

  EXPECT_TRUE(platform::replace_file(config.c_str(), "3\n1000000\n1\n", 12));
  EXPECT_EQ(content_of(config), "3\n1000000\n1\n");
  EXPECT_EQ(content_of(victim), "keep");

  EXPECT_TRUE(platform::begin_replacement(dir.file("out.bin").c_str()));
  const std::uint8_t data[] = {1, 2, 3};
  EXPECT_TRUE(platform::append_to_replacement(data, sizeof data));
  EXPECT_TRUE(platform::commit_replacement());
  EXPECT_EQ(content_of(dir.file("out.bin")), std::string("\x01\x02\x03"));
  EXPECT_EQ(content_of(victim), "keep");
}

TEST(FilesPosixTest, AnAbandonedReplacementLeavesNothingBehind) {
  test::TempDir dir;
  std::string out = dir.file("out.bin");
  std::ofstream(out) << "old";
  ASSERT_TRUE(platform::begin_replacement(out.c_str()));
  const std::uint8_t data[] = {9};
  ASSERT_TRUE(platform::append_to_replacement(data, sizeof data));
  platform::abandon_replacement();
  EXPECT_EQ(content_of(out), "old");
  // This spelling must follow the layer's own naming, first attempt 0: with any other name the
  // check below would pass whatever was left behind.
  std::string temporary = out + ".part-" + std::to_string(getpid()) + "-0";
  EXPECT_NE(access(temporary.c_str(), F_OK), 0);
  EXPECT_FALSE(platform::commit_replacement()) << "nothing left to commit";
}

}  // namespace
