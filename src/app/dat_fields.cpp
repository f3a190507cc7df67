// The fields a DAT's entries carry, checked: hex where hex is due, a size in decimal digits.
#include <cctype>
#include <cstring>

#include "app/dat_files.h"

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool parse_crc(const char* text, std::uint32_t* crc) {
  const std::size_t length = std::strlen(text);
  if (length == 0 || length > 8) return false;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const int digit = hex_value(text[i]);
    if (digit < 0) return false;
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  *crc = value;
  return true;
}

bool parse_sha1(const char* text, char (&sha1)[41]) {
  if (std::strlen(text) != 40) return false;
  for (std::size_t i = 0; i < 40; ++i) {
    if (hex_value(text[i]) < 0) return false;
    sha1[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  }
  sha1[40] = '\0';
  return true;
}

bool parse_size(const char* text, std::uint64_t* size) {
  if (text[0] == '\0') return false;
  std::uint64_t value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(*c - '0');
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  *size = value;
  return true;
}

DatProblem read_dat(std::FILE* file, DatSink* sink) {
  int c = std::fgetc(file);
  // A byte-order mark or blank lines before the first character say nothing of the format.
  while (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0xEF || c == 0xBB || c == 0xBF) c = std::fgetc(file);
  std::rewind(file);
  return c == '<' ? read_xml_dat(file, sink) : read_text_dat(file, sink);
}
