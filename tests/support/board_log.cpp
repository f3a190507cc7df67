/*
 * Filters a board's log in layers: without_noise drops the noise, units keeps the bytes of what is
 * left, and the command helpers select or count by first byte. Only heard_noise_at reads the raw
 * log.
 */
#include "board_log.h"

namespace test {

std::vector<sim::ReceivedUnit> without_noise(const std::vector<sim::ReceivedUnit>& log) {
  std::vector<sim::ReceivedUnit> kept;
  for (const sim::ReceivedUnit& unit : log) {
    if (!unit.noise) kept.push_back(unit);
  }
  return kept;
}

std::vector<Unit> units(const sim::Board& board) {
  std::vector<Unit> all;
  // Moving is allowed because without_noise returned copies; the board's own log stays whole.
  for (sim::ReceivedUnit& unit : without_noise(board.log())) all.push_back(std::move(unit.bytes));
  return all;
}

std::vector<Unit> units_starting(const sim::Board& board, std::uint8_t command) {
  std::vector<Unit> all;
  for (Unit& unit : units(board)) {
    // front() requires that no unit in the log is empty.
    if (unit.front() == command) all.push_back(std::move(unit));
  }
  return all;
}

std::size_t count_units(const sim::Board& board, std::uint8_t command) {
  return units_starting(board, command).size();
}

std::vector<std::uint8_t> commands(const sim::Board& board) {
  std::vector<std::uint8_t> all;
  for (const Unit& unit : units(board)) all.push_back(unit.front());
  return all;
}

bool heard_noise_at(const sim::Board& board, std::uint32_t rate) {
  for (const sim::ReceivedUnit& unit : board.log()) {
    if (unit.noise && unit.rate == rate) return true;
  }
  return false;
}

}  // namespace test
