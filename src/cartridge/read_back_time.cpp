/*
 * Adds up how long a read-back's answers take and, once the total reaches kSilentReadBackUs,
 * reports an estimate of the rest; told keeps that to one report per ReadBackTime.
 */
#include "cartridge/read_back_time.h"

void note_read_back(ReadBackTime* time, std::uint64_t us, std::uint32_t blocks_left, CartridgeEvents* events) {
  note_answer_time(&time->pace, us);
  time->spentUs += us;
  if (latency_timer_newly_shown(&time->pace)) {
    events->answers_held(median_answer_ms(time->pace), mean_answer_us(time->pace) * blocks_left);
  }
  if (time->told || time->spentUs < kSilentReadBackUs || blocks_left == 0) return;
  time->told = true;
  events->read_back_slow(mean_answer_us(time->pace) * blocks_left);
}

void note_pass_read_back(ReadBackTime* time, std::uint64_t answered_us, std::uint32_t taken, std::uint32_t total,
                         CartridgeEvents* events) {
  if (time->told || answered_us < kSilentReadBackUs || taken == 0 || taken >= total) return;
  time->told = true;
  // The mean per block times the blocks left: 2,500,000 us for 100 of 300 blocks gives 25,000 *
  // 200, or 5 s.
  events->read_back_slow(answered_us / taken * (total - taken));
}
