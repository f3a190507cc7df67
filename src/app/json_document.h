// A --format json document: built with the JSON library, printed whole on standard output.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

// Prints the document, indented, with a newline after it. Text that is not UTF-8 (a file name, a
// USB device's string) goes out with each bad byte as U+FFFD, never as a broken document. False
// when it could not be made.
bool print_json(const nlohmann::json& document);

// A number as the hex string a JSON reader keeps whole: "0403", "cbf43926".
std::string hex_text(std::uint32_t value, int digits);

// Outside text, or null where there is none.
nlohmann::json text_or_null(const char* text);
