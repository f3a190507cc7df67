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

}  // namespace
