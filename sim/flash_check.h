// Whether a cartridge's flash holds an image as the tool must leave it: the image at the top
// banks, 0xFF behind it to the end of its last bank, and every other bank erased.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct FlashCheck {
  bool match;
  std::size_t firstBank;      // where the image starts; 128 for an empty image
  std::size_t bytesCompared;  // the whole flash
  std::string problem;        // the first byte that is wrong, when one is
};

FlashCheck check_flash(const std::vector<std::uint8_t>& flash, const std::vector<std::uint8_t>& image);

// The same for the image's banks alone, whatever the banks below hold (after --quick or --update):
// empty when they hold it, else the first byte that is wrong.
std::string top_banks_problem(const std::vector<std::uint8_t>& flash, const std::vector<std::uint8_t>& image);

}  // namespace sim
