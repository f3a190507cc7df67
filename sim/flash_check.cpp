/*
 * Compares a flash dump byte for byte with an image that starts on a bank boundary and ends in the
 * last bank, and words the first difference found. check_flash also wants every byte below the
 * image erased, while top_banks_problem starts at the image's first bank and ignores the rest.
 * Both first refuse a flash of the wrong size or an image with too many banks, which keeps the
 * indexes below in range.
 */
#include "flash_check.h"

#include <cstdio>

#include "board/protocol.h"
#include "cartridge/geometry.h"
#include "chip_facts.h"

namespace sim {

FlashCheck check_flash(const std::vector<std::uint8_t>& flash, const std::vector<std::uint8_t>& image) {
  // Rounds up: an image of one bank and one byte takes 2 banks, an empty one 0.
  std::size_t banks = (image.size() + cart::kBankSize - 1) / cart::kBankSize;
  FlashCheck result{false, cart::kBankCount - banks, flash.size(), ""};
  if (flash.size() != cart::kFlashSize || banks > cart::kBankCount) {
    result.problem = "the flash is not 8 MiB, or the image is larger";
    return result;
  }
  std::size_t start = result.firstBank * cart::kBankSize;
  for (std::size_t i = 0; i < flash.size(); ++i) {
    bool inImage = i >= start && i < start + image.size();
    std::uint8_t expected = inImage ? image[i - start] : sim::chip::kErased;
    if (flash[i] != expected) {
      char text[128];
      std::snprintf(text, sizeof text, "flash byte 0x%zX (bank %zu) is 0x%02X, not 0x%02X", i, i / cart::kBankSize,
                    flash[i], expected);
      result.problem = text;
      return result;
    }
  }
  result.match = true;
  return result;
}

std::string top_banks_problem(const std::vector<std::uint8_t>& flash, const std::vector<std::uint8_t>& image) {
  const std::size_t banks = (image.size() + cart::kBankSize - 1) / cart::kBankSize;
  if (flash.size() != cart::kFlashSize || banks > cart::kBankCount) return "the flash is not 8 MiB, or the image is larger";
  const std::size_t start = (cart::kBankCount - banks) * cart::kBankSize;
  for (std::size_t i = start; i < flash.size(); ++i) {
    // i begins at start, so i - start cannot wrap.
    const std::uint8_t expected = i - start < image.size() ? image[i - start] : sim::chip::kErased;
    if (flash[i] != expected) {
      char text[128];
      std::snprintf(text, sizeof text, "flash byte 0x%zX (bank %zu) is 0x%02X, not 0x%02X", i, i / cart::kBankSize,
                    flash[i], expected);
      return text;
    }
  }
  return "";
}

}  // namespace sim
