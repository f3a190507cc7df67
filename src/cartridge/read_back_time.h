// The time of a read-back that has no bar of its own (the checks after an erase, the flash kept
// below the image): its answers counted as every other answer is, so that an adapter's latency
// timer is told, and once they add up to 2 s, one line with what the rest takes.
#pragma once

#include <cstdint>

#include "board/link_pace.h"
#include "cartridge/events.h"

// A read-back of this many seconds or more says what the rest takes.
constexpr std::uint64_t kSilentReadBackUs = 2000000;

struct ReadBackTime {
  LinkPace pace;
  std::uint64_t spentUs = 0;
  bool told = false;
};

// One answer of the read-back, of us microseconds, with blocks_left still to read.
void note_read_back(ReadBackTime* time, std::uint64_t us, std::uint32_t blocks_left, CartridgeEvents* events);

// A read-back through the pass reader, after taken of its total blocks, its answers having taken
// answered_us so far: once that is 2 s, what the rest takes is told.
void note_pass_read_back(ReadBackTime* time, std::uint64_t answered_us, std::uint32_t taken, std::uint32_t total,
                         CartridgeEvents* events);
