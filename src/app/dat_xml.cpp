// The XML DAT: a datafile whose header names it and whose game (or machine) elements hold rom
// elements with name, size, crc, sha1 and status. The file is read through a window of 1 MiB:
// each header and game element is cut out whole and handed to the XML parser alone, so that a
// DAT of any size costs the window and one element.
#include <cstring>
#include <exception>

#include <rapidxml/rapidxml.hpp>

#include "app/dat_files.h"

namespace {

constexpr std::size_t kWindow = 1 << 20;
constexpr std::size_t kNameRoom = 64;

char window[kWindow + 1];
char element[kWindow + 1];

class XmlReader {
 public:
  XmlReader(std::FILE* file, DatSink* sink) : file_(file), sink_(sink) {}

  DatProblem read() {
    fill();
    for (;;) {
      const char* open = find("<");
      if (open == nullptr) {
        if (ended_) break;
        consume(held_);
        fill();
        continue;
      }
      consume(static_cast<std::size_t>(open - window));
      if (!take_markup()) break;
    }
    return problem_;
  }

 private:
  void fill() {
    if (ended_) return;
    const std::size_t got = std::fread(window + held_, 1, kWindow - held_, file_);
    held_ += got;
    window[held_] = '\0';
    if (held_ < kWindow) ended_ = true;
  }

  // Drops the first count bytes of the window, counting their lines.
  void consume(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) line_ += window[i] == '\n';
    std::memmove(window, window + count, held_ - count);
    held_ -= count;
    window[held_] = '\0';
  }

  const char* find(const char* text) const { return std::strstr(window, text); }

  bool starts(const char* tag) const {
    const std::size_t length = std::strlen(tag);
    if (std::strncmp(window, tag, length) != 0) return false;
    const char after = window[length];
    return after == ' ' || after == '>' || after == '/' || after == '\t' || after == '\r' || after == '\n';
  }

  void note(const char* what, long line) {
    if (problem_.what != nullptr) return;
    problem_.what = what;
    problem_.line = line;
  }

  // The end of what the window starts with, up to and with close; read on until it is there.
  // 0 when the file ends first or the markup does not fit the window (told).
  std::size_t span_to(const char* close) {
    for (;;) {
      const char* end = std::strstr(window, close);
      if (end != nullptr) return static_cast<std::size_t>(end - window) + std::strlen(close);
      if (ended_) {
        note("cut short: an element is not closed", line_);
        return 0;
      }
      if (held_ == kWindow) {
        note("an element larger than 1 MiB", line_);
        return 0;
      }
      fill();
    }
  }

  // The markup at the window's start: a header or a game parsed, anything else passed over.
  // False once the file cannot be read on.
  bool take_markup() {
    // The element's name whole in the window before it is told apart.
    if (held_ < kNameRoom) fill();
    const char* close = std::strncmp(window, "<!--", 4) == 0 ? "-->" : ">";
    const char* kind = nullptr;
    if (starts("<header")) kind = "</header>";
    if (starts("<game")) kind = "</game>";
    if (starts("<machine")) kind = "</machine>";
    std::size_t length = span_to(close);
    if (length == 0) return false;
    // A game with no children closes itself.
    const bool selfClosed = length >= 2 && window[length - 2] == '/';
    if (kind != nullptr && !selfClosed) {
      length = span_to(kind);
      if (length == 0) return false;
    }
    if (kind != nullptr) parse(length, kind[2] == 'h');
    consume(length);
    return true;
  }

  void parse(std::size_t length, bool header) {
    std::memcpy(element, window, length);
    element[length] = '\0';
    rapidxml::xml_document<> doc;
    try {
      doc.parse<0>(element);
    } catch (const std::exception&) {
      note("not well-formed", line_);
      return;
    }
    const rapidxml::xml_node<>* node = doc.first_node();
    if (node == nullptr) return;
    if (header) {
      const rapidxml::xml_node<>* name = node->first_node("name");
      if (name != nullptr) sink_->named(name->value());
      return;
    }
    const rapidxml::xml_attribute<>* game = node->first_attribute("name");
    for (const rapidxml::xml_node<>* rom = node->first_node("rom"); rom != nullptr; rom = rom->next_sibling("rom")) {
      take_rom(game != nullptr ? game->value() : "", rom);
    }
  }

  void take_rom(const char* game, const rapidxml::xml_node<>* rom) {
    DatRom found;
    found.game = game;
    bool sound = true;
    for (const rapidxml::xml_attribute<>* a = rom->first_attribute(); a != nullptr; a = a->next_attribute()) {
      const char* key = a->name();
      const char* value = a->value();
      if (std::strcmp(key, "name") == 0) found.rom = value;
      if (std::strcmp(key, "size") == 0) sound = sound && (found.hasSize = parse_size(value, &found.size));
      if (std::strcmp(key, "crc") == 0) sound = sound && (found.hasCrc = parse_crc(value, &found.crc));
      if (std::strcmp(key, "sha1") == 0) sound = sound && (found.hasSha1 = parse_sha1(value, found.sha1));
      if (std::strcmp(key, "status") == 0) found.verified = std::strcmp(value, "verified") == 0;
    }
    if (!sound) {
      note("a rom whose size, crc or sha1 is not a number of its kind", line_);
      return;
    }
    sink_->rom(found);
  }

  std::FILE* file_;
  DatSink* sink_;
  DatProblem problem_;
  std::size_t held_ = 0;
  bool ended_ = false;
  long line_ = 1;
};

}  // namespace

DatProblem read_xml_dat(std::FILE* file, DatSink* sink) {
  XmlReader reader(file, sink);
  return reader.read();
}
