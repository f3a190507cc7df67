#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "app/console.h"
#include "temp_dir.h"

namespace {

TEST(ClosingWaitTest, TakesOneCharacterAndTheRestOfItsLine) {
  struct Case {
    std::string input;
    int returned;
    long consumed;  // how much of the input the wait reads
  };
  const Case cases[] = {
      {"x\nnext line\n", 'x', 2},
      {"yes please\nnext\n", 'y', 11},
      // Enter on an empty line gives only the newline: the wait goes on to the end of the next line.
      {"\n\nnext\n", '\n', 2},
      {"\nsecond\nthird\n", '\n', 8},
      {"", EOF, 0},
      {"abc", 'a', 3},
  };
  test::TempDir dir;
  std::string path = dir.file("input");
  for (const Case& c : cases) {
    std::ofstream(path, std::ios::binary) << c.input;
    ASSERT_NE(std::freopen(path.c_str(), "rb", stdin), nullptr);
    EXPECT_EQ(read_one_letter(), c.returned) << c.input;
    long consumed = std::feof(stdin) ? static_cast<long>(c.input.size()) : std::ftell(stdin);
    EXPECT_EQ(consumed, c.consumed) << c.input;
  }
}

}  // namespace
