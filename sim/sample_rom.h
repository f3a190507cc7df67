// Sample ROM images made here, so that nothing needs downloading: pseudo-random content with a
// WonderSwan footer in the last 16 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

std::vector<std::uint8_t> sample_rom(std::size_t size, std::uint32_t seed = 1);

}  // namespace sim
