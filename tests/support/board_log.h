// Reading a virtual board's log: the units it took, without the bytes it heard as line noise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "board.h"

namespace test {

using Unit = std::vector<std::uint8_t>;

// The log's units, line noise left out, each with its time and rate.
std::vector<sim::ReceivedUnit> without_noise(const std::vector<sim::ReceivedUnit>& log);

// Every unit the board received, in order, line noise left out.
std::vector<Unit> units(const sim::Board& board);

// The units that begin with the command byte.
std::vector<Unit> units_starting(const sim::Board& board, std::uint8_t command);

std::size_t count_units(const sim::Board& board, std::uint8_t command);

// The first byte of every unit: the commands in the order the board took them.
std::vector<std::uint8_t> commands(const sim::Board& board);

// Whether the board heard anything as noise while the sender's line ran at rate.
bool heard_noise_at(const sim::Board& board, std::uint32_t rate);

}  // namespace test
