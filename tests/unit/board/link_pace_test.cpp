// The verdict on the board's answer times: an adapter's latency timer, or a board that is only
// slow to program.
#include <gtest/gtest.h>

#include <vector>

#include "board/link_pace.h"

namespace {

struct PaceCase {
  const char* what;
  std::vector<std::uint64_t> timesUs;  // repeated over the answers
  std::uint32_t answers;
  bool latencyTimer;
  std::uint32_t medianMs;
};

const PaceCase kCases[] = {
    {"a 16 ms timer, as soon as 256 answers are in", {14800, 15500, 16000}, 256, true, 15},
    {"a 16 ms timer, one answer short of a verdict", {14800, 15500, 16000}, 255, false, 15},
    {"a board steady at 2 ms", {2100, 2300}, 4096, false, 2},
    {"a board slow to program, steady at 6 ms", {6200, 6900}, 4096, false, 6},
    {"exactly 8 ms", {8000}, 256, true, 8},
    {"just under 8 ms", {7999}, 256, false, 7},
    {"a few long stalls among quick answers", {2000, 2000, 2000, 400000}, 4096, false, 2},
    {"a timer's ticks half the time, quick answers the other half", {1000, 16000}, 512, false, 1},
    {"answers past the last bucket", {200000}, 300, true, kPaceBuckets - 1},
};

TEST(LinkPaceTest, TellsALatencyTimerFromASlowBoard) {
  for (const PaceCase& c : kCases) {
    SCOPED_TRACE(c.what);
    LinkPace pace;
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < c.answers; ++i) {
      const std::uint64_t us = c.timesUs[i % c.timesUs.size()];
      note_answer_time(&pace, us);
      total += us;
    }
    EXPECT_EQ(answers_wait_for_latency_timer(pace), c.latencyTimer);
    EXPECT_EQ(median_answer_ms(pace), c.medianMs);
    EXPECT_EQ(mean_answer_us(pace), total / c.answers);
  }
}

TEST(LinkPaceTest, NoAnswersYetIsNoVerdict) {
  LinkPace pace;
  EXPECT_FALSE(answers_wait_for_latency_timer(pace));
  EXPECT_EQ(median_answer_ms(pace), 0u);
  EXPECT_EQ(mean_answer_us(pace), 0u);
}

// A step tells the verdict once, and looks at it every 256 answers only: at the 256th, or at a
// later multiple once the timer shows.
TEST(LinkPaceTest, TheTimerIsShownOnceAtAVerdict) {
  LinkPace pace;
  std::vector<std::uint32_t> shownAt;
  for (std::uint32_t i = 1; i <= 1024; ++i) {
    note_answer_time(&pace, i <= 300 ? 2000 : 16000);
    if (latency_timer_newly_shown(&pace)) shownAt.push_back(i);
  }
  EXPECT_EQ(shownAt, std::vector<std::uint32_t>{768}) << "the median passes 8 ms after 600 answers";
  LinkPace slow;
  shownAt.clear();
  for (std::uint32_t i = 1; i <= 1024; ++i) {
    note_answer_time(&slow, 16000);
    if (latency_timer_newly_shown(&slow)) shownAt.push_back(i);
  }
  EXPECT_EQ(shownAt, std::vector<std::uint32_t>{256});
}

}  // namespace
