/*
 * Keeps answer times as counts per millisecond and counts the median out of them on demand.
 */
#include "board/link_pace.h"

void note_answer_time(LinkPace* pace, std::uint64_t us) {
  const std::uint64_t ms = us / 1000;
  ++pace->byMs[ms < kPaceBuckets ? ms : kPaceBuckets - 1];
  ++pace->answers;
  pace->totalUs += us;
}

std::uint32_t median_answer_ms(const LinkPace& pace) {
  if (pace.answers == 0) return 0;
  std::uint32_t seen = 0;
  for (std::uint32_t ms = 0; ms < kPaceBuckets; ++ms) {
    seen += pace.byMs[ms];
    // The lower median: of 4 answers the second is enough, of 5 the third is needed, as 2 * 2 < 5.
    if (seen * 2 >= pace.answers) return ms;
  }
  return kPaceBuckets - 1;
}

std::uint64_t mean_answer_us(const LinkPace& pace) { return pace.answers == 0 ? 0 : pace.totalUs / pace.answers; }

bool answers_wait_for_latency_timer(const LinkPace& pace) {
  return pace.answers >= kPaceVerdictAfter && median_answer_ms(pace) >= kLatencyTimerMedianMs;
}

bool latency_timer_newly_shown(LinkPace* pace) {
  // A count of 0 passes the remainder test too, but falls short of the verdict's least count.
  if (pace->timerTold || pace->answers % kPaceVerdictAfter != 0 || !answers_wait_for_latency_timer(*pace)) return false;
  pace->timerTold = true;
  return true;
}
