#include <gtest/gtest.h>

#include <string>

#include "app/progress.h"
#include "board_fixture.h"
#include "expected_text.h"
#include "platform/clock.h"

namespace {

// Over any amount of work the bar gets exactly 64 marks, each as soon as its 64th of the work is
// done and not before, and the closing bracket only when asked.
TEST(ProgressTest, SixtyFourMarksSpreadOverTheWork) {
  for (std::uint32_t units : {1u, 7u, 63u, 64u, 65u, 1024u, 2174u, 131072u}) {
    SCOPED_TRACE(units);
    Progress bar;
    std::string out = test::printed([&] {
      bar = begin_progress(units);
      for (std::uint32_t done = 1; done <= units; ++done) {
        std::uint32_t before = bar.marks;
        print_progress_percent(&bar);
        std::uint64_t due = static_cast<std::uint64_t>(done) * 64 / units;
        ASSERT_EQ(bar.marks, due) << "after " << done;
        ASSERT_LE(bar.marks - before, 64u);
      }
    });
    EXPECT_EQ(out, std::string(test::kProgressHeader) + std::string(64, '#'));
    EXPECT_EQ(test::printed([&] { end_progress(&bar); }), "]");
  }
}

TEST(ProgressTest, NoWorkGetsTheHeaderAndNoMark) {
  std::string out = test::printed([] {
    Progress bar = begin_progress(0);
    print_progress_percent(&bar);
    end_progress(&bar);
  });
  EXPECT_EQ(out, std::string(test::kProgressHeader) + "]");
}

// What a terminal shows for text with backspaces: the last line, each character where the
// cursor stood, without the blanks at its end.
std::string last_line_shown(const std::string& text) {
  std::string line;
  std::size_t cursor = 0;
  for (char c : text) {
    if (c == '\n') {
      line.clear();
      cursor = 0;
    } else if (c == '\b') {
      if (cursor > 0) --cursor;
    } else {
      if (cursor < line.size()) {
        line[cursor] = c;
      } else {
        line += c;
      }
      ++cursor;
    }
  }
  return line.substr(0, line.find_last_not_of(' ') + 1);
}

// A read pass of 1 MiB that takes 10 s on the virtual clock, on a terminal: its status shows up
// after 2 s and is drawn again as it goes; the marks stay exactly the bar's, and the bracket
// closes it with no status left on the line.
TEST(ProgressTest, TheStatusOnATerminalLeavesTheBarAsItIs) {
  const std::uint32_t blocks = 16384;
  Progress bar;
  auto steps = [&](std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
      platform::sleep_us(10000000 / blocks);
      print_progress_percent(&bar);
    }
  };
  std::string seenAtHalf = test::printed([&] {
    bar = begin_pass_progress(blocks, 64, true);
    steps(blocks / 2);
  });
  std::string out = seenAtHalf + test::printed([&] {
    steps(blocks / 2);
    end_progress(&bar);
  });
  const std::string header = test::kProgressHeader;
  const std::string whole = header.substr(header.rfind('\n') + 1) + std::string(64, '#') + "]";
  EXPECT_EQ(last_line_shown(out), whole);
  EXPECT_NE(out.find('\b'), std::string::npos) << "a status was drawn";
  std::string half = last_line_shown(seenAtHalf);
  EXPECT_NE(half.find("##### 0:04 elapsed, 0:05 left, 102 KiB/s"), std::string::npos) << half;
}

TEST(ProgressTest, WithoutATerminalOrForTheWritingThereIsNoStatus) {
  std::string out = test::printed([] {
    Progress bar = begin_pass_progress(1000, 64, false);
    for (int i = 0; i < 1000; ++i) {
      platform::sleep_us(10000);
      print_progress_percent(&bar);
    }
  });
  EXPECT_EQ(out, std::string(test::kProgressHeader) + std::string(64, '#'));
}

TEST(ProgressTest, TheStatusTextFromTheTimeAndBytes) {
  const struct {
    std::uint64_t elapsedUs, done, all;
    const char* text;
  } cases[] = {
      {0, 0, 1024, ""},
      {1000000, 0, 1024, ""},
      {2000000, 1 << 20, 8u << 20, " 0:02 elapsed, 0:14 left, 512 KiB/s"},
      {65000000, 8u << 20, 8u << 20, " 1:05 elapsed, 0:00 left, 126 KiB/s"},
      {3000000, 100, 1000, " 0:03 elapsed, 0:27 left, 0 KiB/s"},
  };
  for (const auto& c : cases) {
    char text[64];
    format_progress_status(c.elapsedUs, c.done, c.all, text, sizeof text);
    EXPECT_STREQ(text, c.text);
  }
}

}  // namespace
