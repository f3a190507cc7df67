/*
 * Drives the progress bar over fixed amounts of work and compares what it prints, character by
 * character, with what is due. A begin call prints the header, one print_progress_percent call per
 * unit adds the marks, and end_progress closes the bracket. The status text is checked alone and
 * then on a bar, where two small terminal models replay the backspaces to find what stays on the
 * screen. Time passes only through platform::sleep_us or a local counter, so the elapsed times are
 * exact. The last tests feed a PassForecast step times and look at when it revises the time told.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/progress.h"
#include "board_fixture.h"
#include "fake_platform.h"
#include "expected_text.h"
#include "platform/clock.h"

namespace {

// Over any amount of work the bar gets exactly 64 marks, each as soon as its 64th of the work is
// done and not before, and the closing bracket only when asked.
TEST(ProgressTest, SixtyFourMarksSpreadOverTheWork) {
  // The sizes lie on both sides of 64: below it one step prints several marks at once (all 64 for
  // a single unit), above it many steps print none.
  for (std::uint32_t units : {1u, 7u, 63u, 64u, 65u, 1024u, 2174u, 131072u}) {
    SCOPED_TRACE(units);
    Progress bar;
    std::string out = test::printed([&] {
      bar = begin_progress(units);
      for (std::uint32_t done = 1; done <= units; ++done) {
        std::uint32_t before = bar.marks;
        print_progress_percent(&bar);
        // The division rounds down, so a mark is never early: with 7 units the first step is due 9
        // marks, the sixth 54 and the seventh all 64.
        std::uint64_t due = static_cast<std::uint64_t>(done) * 64 / units;
        ASSERT_EQ(bar.marks, due) << "after " << done;
        // The counts are unsigned, so a mark count that went backwards would wrap to a huge
        // difference and fail here.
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
    // A step on a bar of no units must neither divide by the zero total nor print a mark.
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
      // At the start of the line the cursor stays where it is, as a backspace does not climb to
      // the line above.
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
  // For a blank or empty line find_last_not_of gives npos, and npos + 1 wraps to 0, so the result
  // is the empty string.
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
      // Whole division makes a step 610 us, so half the pass takes 4.997 s, which shows as 0:04
      // elapsed, and 64 bytes in 610 us are 102 KiB/s.
      platform::sleep_us(10000000 / blocks);
      print_progress_percent(&bar);
    }
  };
  // The pass is captured in two halves so that the line can be looked at mid-way; the bar lives
  // outside both lambdas because the second goes on where the first stopped.
  std::string seenAtHalf = test::printed([&] {
    bar = begin_pass_progress(blocks, 64, true);
    steps(blocks / 2);
  });
  std::string out = seenAtHalf + test::printed([&] {
    steps(blocks / 2);
    end_progress(&bar);
  });
  const std::string header = test::kProgressHeader;
  // Only the part of the header after its last newline shares the line with the marks.
  const std::string whole = header.substr(header.rfind('\n') + 1) + std::string(64, '#') + "]";
  EXPECT_EQ(last_line_shown(out), whole);
  EXPECT_NE(out.find('\b'), std::string::npos) << "a status was drawn";
  std::string half = last_line_shown(seenAtHalf);
  EXPECT_NE(half.find("##### 0:04 elapsed, 0:05 left, 102 KiB/s"), std::string::npos) << half;
}

TEST(ProgressTest, WithoutATerminalOrForTheWritingThereIsNoStatus) {
  std::string out = test::printed([] {
    Progress bar = begin_pass_progress(1000, 64, false);
    // These steps add up to 10 s, well past the 2 s after which a terminal would get a status, so
    // its absence is due to the false passed above.
    for (int i = 0; i < 1000; ++i) {
      platform::sleep_us(10000);
      print_progress_percent(&bar);
    }
  });
  EXPECT_EQ(out, std::string(test::kProgressHeader) + std::string(64, '#'));
}

TEST(ProgressTest, TheStatusTextFromTheTimeAndBytes) {
  // With no bytes done there is no pace to divide by, so the text is empty. Otherwise the rest is
  // taken at the pace so far: 1 MiB in 2 s is 512 KiB/s, and the 7 MiB left need 14 s. A pace
  // under 1 KiB/s shows as 0, yet the time left still comes out: 100 of 1000 bytes in 3 s leave 27
  // s.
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

TEST(ProgressTest, TheStatusTakesTheLongestFormThatFitsTheRoomLeft) {
  // The three forms are 35, 21 and 10 characters long with their leading space. The rows stand at
  // each length and one below it, so a form must fit a room of exactly its own size and give way
  // one column short of it.
  const struct {
    int room;
    const char* text;
  } cases[] = {
      {40, " 0:02 elapsed, 0:14 left, 512 KiB/s"},
      {35, " 0:02 elapsed, 0:14 left, 512 KiB/s"},
      {34, " 0:14 left, 512 KiB/s"},
      {21, " 0:14 left, 512 KiB/s"},
      {20, " 0:14 left"},
      {10, " 0:14 left"},
      {9, ""},
      {0, ""},
      {-3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.room);
    char text[64];
    fit_progress_status(2000000, 1 << 20, 8u << 20, c.room, text, sizeof text);
    EXPECT_STREQ(text, c.text);
  }
}

TEST(ProgressTest, TheRoomLeavesTheBracketTheMarksAndTheLastColumnFree) {
  EXPECT_EQ(progress_status_room(80, 0), 78);
  // 80 columns less the opening bracket, 43 marks and the last column leave 35, the last room that
  // holds the longest status; with all 64 marks the 14 left hold only the time left.
  EXPECT_EQ(progress_status_room(80, 43), 35);
  EXPECT_EQ(progress_status_room(80, 64), 14);
  EXPECT_LT(progress_status_room(60, 64), 0);
  EXPECT_GT(progress_status_room(0, 64), 40) << "an unknown width limits nothing";
}

// The bar's output as a terminal of this width shows it: the furthest column any character
// reached, and whether a backspace ever had to go back over a wrap.
struct Screen {
  // Counts columns from 1, so a value equal to the terminal's width means that the last column was
  // written to.
  int widest = 0;
  bool backspaceAtLineStart = false;
  std::vector<std::string> lines{""};
};

Screen draw_on_terminal(const std::string& out, int columns) {
  Screen screen;
  std::size_t column = 0;
  for (char c : out) {
    // The reference is taken anew for each character, since adding a line may move the vector's
    // strings and leave an older reference dangling.
    std::string& line = screen.lines.back();
    if (c == '\n') {
      screen.lines.emplace_back();
      column = 0;
    } else if (c == '\b') {
      if (column == 0) screen.backspaceAtLineStart = true;
      if (column > 0) --column;
    } else {
      if (column < line.size()) {
        line[column] = c;
      } else {
        line += c;
      }
      ++column;
      screen.widest = std::max(screen.widest, static_cast<int>(column));
      if (column == static_cast<std::size_t>(columns)) {  // a wrap: the backspaces cannot come back over it
        screen.lines.emplace_back();
        column = 0;
      }
    }
  }
  return screen;
}

TEST(ProgressTest, AReadBarInEightyColumnsNeverReachesTheLastColumn) {
  // 67 is the narrowest width that works: the brackets and 64 marks take 66 columns, which leaves
  // just the last one free.
  for (int columns : {80, 100, 67}) {
    SCOPED_TRACE(columns);
    fake::reset();
    std::string out = test::printed([columns] {
      Progress bar = begin_pass_progress(4096, 64, true);
      // The width is set before the first step, so that every status is measured against the
      // terminal being modelled.
      bar.consoleColumns = columns;
      for (int i = 0; i < 4096; ++i) {
        platform::sleep_us(3000);
        print_progress_percent(&bar);
      }
      end_progress(&bar);
    });
    Screen screen = draw_on_terminal(out, columns);
    EXPECT_LT(screen.widest, columns);
    EXPECT_FALSE(screen.backspaceAtLineStart);
    EXPECT_NE(out.find(" left"), std::string::npos) << "the status is there while room is left";
    const std::string last = screen.lines.back();
    EXPECT_EQ(last.substr(0, last.find_last_not_of(' ') + 1), "[" + std::string(64, '#') + "]");
  }
}

TEST(ProgressTest, APassFarSlowerThanToldIsRevisedOnceWithTheRestAtItsPace) {
  const struct {
    const char* what;
    std::uint64_t stepUs;
    bool revised;
  } cases[] = {
      {"3.5 ms a block where 8 s were told for 16384", 3500, true},
      {"within half again as long as told", 700, false},
      {"quicker than told", 200, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PassForecast forecast;
    // The clock does not start at zero, so a forecast that forgot to subtract the moment it was
    // told would see 5 s too many.
    std::uint64_t now = 5000000;
    // 8 s over 16384 steps is about 488 us a step: 3500 us is seven times that, while 700 us makes
    // 11.5 s, still under the 12 s that half again allows.
    forecast_told(&forecast, 8, 16384, now);
    int revisions = 0;
    std::uint64_t restUs = 0;
    std::uint32_t revisedAt = 0;
    for (std::uint32_t step = 1; step <= 16384; ++step) {
      now += c.stepUs;
      std::uint64_t rest = 0;
      if (forecast_falls_behind(&forecast, now, &rest)) {
        ++revisions;
        restUs = rest;
        revisedAt = step;
      }
    }
    EXPECT_EQ(revisions, c.revised ? 1 : 0);
    // Without a revision there is no rest to compare.
    if (!c.revised) continue;
    const std::uint64_t trueRest = (16384u - revisedAt) * c.stepUs;
    EXPECT_NEAR(static_cast<double>(restUs), static_cast<double>(trueRest), trueRest * 0.02);
    EXPECT_LT(revisedAt, 1500u) << "told early in the pass";
  }
}

TEST(ProgressTest, ASlowStartAloneIsNoPace) {
  PassForecast forecast;
  std::uint64_t now = 0;
  forecast_told(&forecast, 10, 10000, now);
  std::uint64_t rest = 0;
  bool revised = false;
  // The first 64 steps take a second each (rereads while a link is learnt); the rest 1 ms.
  for (std::uint32_t step = 1; step <= 10000; ++step) {
    now += step <= 64 ? 1000000 : 1000;
    // Once revised is true the || skips the call, so the forecast is asked no further.
    revised = revised || forecast_falls_behind(&forecast, now, &rest);
  }
  EXPECT_TRUE(revised) << "64 s already spent of 10 told";
  forecast_told(&forecast, 10, 10000, 0);
  // The same forecast is used again, with its flag cleared so that the first run's revision does
  // not carry over into the second.
  forecast.revised = false;
  now = 0;
  revised = false;
  for (std::uint32_t step = 1; step <= 10000; ++step) {
    now += step <= 64 ? 20000 : 1000;
    revised = revised || forecast_falls_behind(&forecast, now, &rest);
  }
  EXPECT_FALSE(revised) << "1.3 s of start, then the pace told";
}

}  // namespace
