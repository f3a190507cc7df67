/*
 * Turns a JSON document into complete text before printing it, so a failure leaves no partial
 * output, and makes the hex and optional strings that go into one.
 */
#include "app/json_document.h"

#include <cstdio>

#include "platform/console.h"

bool print_json(const nlohmann::json& document) {
  try {
    const std::string text = document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    platform::print_always("%s\n", text.c_str());
    return true;
  } catch (...) {
    return false;
  }
}

std::string hex_text(std::uint32_t value, int digits) {
  // Holds 15 digits and the null; 0x403 with digits 4 gives "0403".
  char text[16];
  std::snprintf(text, sizeof text, "%0*x", digits, value);
  return text;
}

nlohmann::json text_or_null(const char* text) {
  if (text == nullptr || text[0] == '\0') return nullptr;
  return text;
}
