// The accepted chips' codes and their names.
#include "cartridge/chips.h"

namespace {

template <std::size_t N>
const char* name_of(std::uint8_t code, const ChipCode (&codes)[N]) {
  for (const ChipCode& known : codes) {
    if (known.code == code) return known.name;
  }
  return nullptr;
}

}  // namespace

const char* chip_maker_name(std::uint8_t code) { return name_of(code, kAcceptedMakers); }
const char* chip_device_name(std::uint8_t code) { return name_of(code, kAcceptedDevices); }

bool flash_id_accepted(const std::uint8_t (&id)[kFlashIdLength]) {
  return chip_maker_name(id[kMakerByte]) != nullptr || chip_device_name(id[kDeviceByte]) != nullptr;
}
