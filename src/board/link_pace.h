// How long the board's answers take to come back: each acknowledged frame's and each block
// answer's time, kept as a count per millisecond. A USB serial adapter whose latency timer holds
// short answers shows as a median of many milliseconds; a board that is only slow to program
// shows as a steady few.
#pragma once

#include <cstdint>

constexpr std::uint32_t kPaceBuckets = 64;  // 0 to 62 ms, and 63 ms or more
// The answers a verdict waits for, and the median from which the wait is an adapter's timer.
constexpr std::uint32_t kPaceVerdictAfter = 256;
constexpr std::uint32_t kLatencyTimerMedianMs = 8;

struct LinkPace {
  std::uint32_t byMs[kPaceBuckets] = {};
  std::uint32_t answers = 0;
  std::uint64_t totalUs = 0;
  bool timerTold = false;
};

void note_answer_time(LinkPace* pace, std::uint64_t us);
// The median answer time in whole milliseconds (0 before any answer).
std::uint32_t median_answer_ms(const LinkPace& pace);
// The mean answer time so far, for what the rest costs at this pace.
std::uint64_t mean_answer_us(const LinkPace& pace);
// Whether enough answers are in and their median is an adapter's latency timer.
bool answers_wait_for_latency_timer(const LinkPace& pace);
// The verdict as a step tells it: looked at once every 256 answers, so that the frame loop does
// not count out the median each time, and true the first time it is a latency timer only.
bool latency_timer_newly_shown(LinkPace* pace);
