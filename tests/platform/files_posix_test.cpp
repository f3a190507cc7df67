#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "temp_dir.h"

namespace {

TEST(FilesPosixTest, OpensOnlyRegularFiles) {
  test::TempDir dir;
  std::ofstream(dir.file("rom.ws")) << "abc";
  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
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

}  // namespace
