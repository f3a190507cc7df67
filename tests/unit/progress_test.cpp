#include <gtest/gtest.h>

#include <string>

#include "app/progress.h"
#include "board_fixture.h"
#include "expected_text.h"

namespace {

// Over any amount of work the bar gets exactly 64 marks, each as soon as its 64th of the work is
// done and not before, and the closing bracket only when asked.
TEST(ProgressTest, SixtyFourMarksSpreadOverTheWork) {
  for (std::uint32_t units : {1u, 7u, 63u, 64u, 65u, 1024u, 2174u, 131072u}) {
    SCOPED_TRACE(units);
    std::string out = test::printed([&] {
      Progress bar = begin_progress(units);
      for (std::uint32_t done = 1; done <= units; ++done) {
        std::uint32_t before = bar.marks;
        print_progress_percent(&bar);
        std::uint64_t due = static_cast<std::uint64_t>(done) * 64 / units;
        ASSERT_EQ(bar.marks, due) << "after " << done;
        ASSERT_LE(bar.marks - before, 64u);
      }
    });
    EXPECT_EQ(out, std::string(test::kProgressHeader) + std::string(64, '#'));
    EXPECT_EQ(test::printed([] { end_progress(); }), "]");
  }
}

TEST(ProgressTest, NoWorkGetsTheHeaderAndNoMark) {
  std::string out = test::printed([] {
    Progress bar = begin_progress(0);
    print_progress_percent(&bar);
    end_progress();
  });
  EXPECT_EQ(out, std::string(test::kProgressHeader) + "]");
}

}  // namespace
