/*
 * Keeps one bit per plan unit of flash: marking sets bits, and the frame filter and the byte count
 * read them back.
 */
#include "cartridge/write_plan.h"

#include "cartridge/differences.h"
#include "cartridge/geometry.h"

namespace {

constexpr std::uint32_t kUnitsPerByte = 8;

}  // namespace

// Units are marked whole: start 0x180 with 0x100 bytes marks units 1 and 2, that is 0x100 to
// 0x2FF.
void mark_for_writing(WritePlan* plan, std::uint32_t start, std::uint32_t bytes) {
  plan->sectorsOnly = true;
  const std::uint32_t end = start + bytes < cart::kFlashSize ? start + bytes : cart::kFlashSize;
  for (std::uint32_t unit = start / kPlanUnitBytes; unit * kPlanUnitBytes < end; ++unit) {
    plan->rewrite[unit / kUnitsPerByte] = static_cast<std::uint8_t>(plan->rewrite[unit / kUnitsPerByte] |
                                                                    1u << (unit % kUnitsPerByte));
  }
}

bool marked_for_writing(const WritePlan& plan, std::uint32_t offset) {
  if (offset >= cart::kFlashSize) return false;
  const std::uint32_t unit = offset / kPlanUnitBytes;
  return (plan.rewrite[unit / kUnitsPerByte] >> (unit % kUnitsPerByte) & 1u) != 0;
}

bool frame_is_sent(const WritePlan& plan, std::uint32_t offset, const std::uint8_t* frame) {
  // Looks up only the unit of the frame's first byte; without sectorsOnly the marks are ignored.
  if (plan.sectorsOnly && !marked_for_writing(plan, offset)) return false;
  return !(plan.skipErasedFrames && all_erased(frame, protocol::kDataBytesPerFrame));
}

std::uint32_t bytes_marked(const WritePlan& plan) {
  std::uint32_t units = 0;
  for (std::uint8_t byte : plan.rewrite) {
    // Each step clears the lowest set bit: 0b1010, 0b1000, 0 counts two units, 512 bytes.
    for (; byte != 0; byte = static_cast<std::uint8_t>(byte & (byte - 1))) ++units;
  }
  return units * kPlanUnitBytes;
}
