// What a read pass (a verify, a dump, a comparison) returns, and what one takes: all the program
// needs of the pass reader.
#pragma once

#include <cstdint>

#include "board/link.h"

enum class PassEnd { Done, Unreadable, Gone, Stopped };
struct PassResult {
  PassEnd end = PassEnd::Done;
  std::uint8_t bank = 0;    // Unreadable: where
  std::uint32_t block = 0;
  std::int32_t count = 0;   // the bytes the last try brought
  std::int32_t tries = 0;

  static constexpr PassResult done() { return PassResult{}; }
  static constexpr PassResult stopped() {
    PassResult result;
    result.end = PassEnd::Stopped;
    return result;
  }
  // A block that no try brought whole (Unreadable), or a board that went away (Gone), at a place.
  static constexpr PassResult failed(PassEnd end, std::uint8_t bank, std::uint32_t block, std::int32_t count,
                                     std::int32_t tries) {
    PassResult result;
    result.end = end;
    result.bank = bank;
    result.block = block;
    result.count = count;
    result.tries = tries;
    return result;
  }
};

// The time a pass of this many blocks and banks takes at the given pace, rounded up to seconds.
std::uint32_t pass_seconds(const BoardLink& link, std::uint32_t blocks, std::uint32_t banks, bool paced);
