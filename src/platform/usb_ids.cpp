// The USB adapter's IDs and serial number as Windows writes them into its device IDs. Plain text
// work, built on every system so that its tests run everywhere.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "port_list.h"

namespace platform {
namespace {

// The first place where word begins in text, ignoring case; nullptr when it does not.
const char* find_word(const char* text, const char* word) {
  const std::size_t length = std::strlen(word);
  for (const char* at = text; *at != '\0'; ++at) {
    std::size_t i = 0;
    while (i < length && at[i] != '\0' &&
           std::toupper(static_cast<unsigned char>(at[i])) == std::toupper(static_cast<unsigned char>(word[i]))) {
      ++i;
    }
    if (i == length) return at;
  }
  return nullptr;
}

bool hex_four(const char* text, std::uint16_t* value) {
  unsigned result = 0;
  for (int i = 0; i < 4; ++i) {
    const int c = std::toupper(static_cast<unsigned char>(text[i]));
    if (c >= '0' && c <= '9') {
      result = result * 16 + static_cast<unsigned>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      result = result * 16 + static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
  }
  *value = static_cast<std::uint16_t>(result);
  return true;
}

void copy_part(const char* from, std::size_t length, char* out, std::size_t capacity) {
  if (capacity == 0) return;
  if (length >= capacity) length = capacity - 1;
  std::memcpy(out, from, length);
  out[length] = '\0';
}

}  // namespace

bool usb_ids_in(const char* id, std::uint16_t* vendor_id, std::uint16_t* product_id) {
  const char* vid = find_word(id, "VID_");
  const char* pid = find_word(id, "PID_");
  return vid != nullptr && pid != nullptr && hex_four(vid + 4, vendor_id) && hex_four(pid + 4, product_id);
}

void usb_serial_in(const char* instance_id, char* out, std::size_t capacity) {
  if (capacity > 0) out[0] = '\0';
  const char* pid = find_word(instance_id, "PID_");
  if (pid == nullptr || std::strlen(pid) < 8) return;
  const char* after = pid + 8;
  if (*after == '+') {
    // FTDIBUS\VID_0403+PID_6001+A50285BIA\0000: the serial number and the channel's letter.
    const std::size_t length = std::strcspn(after + 1, "\\");
    if (length >= 2) copy_part(after + 1, length - 1, out, capacity);
    return;
  }
  if (*after != '\\') return;
  const char* serial = after + 1;
  const std::size_t length = std::strcspn(serial, "\\");
  if (length == 0 || std::memchr(serial, '&', length) != nullptr) return;
  copy_part(serial, length, out, capacity);
}

}  // namespace platform
