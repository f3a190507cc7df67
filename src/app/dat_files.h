// The ROM databases collectors use (DAT files): the XML datafile and the older text format of the
// ROM managers, read a game at a time, so that a DAT of any size costs the same memory. What the
// readers find goes to a sink; a DAT is outside input, so each reader stops at nothing but the
// file's end and reports the first problem it met, with its line.
#pragma once

#include <cstdint>
#include <cstdio>

struct DatRom {
  const char* game = "";
  const char* rom = "";
  bool hasSize = false;
  std::uint64_t size = 0;
  bool hasCrc = false;
  std::uint32_t crc = 0;
  bool hasSha1 = false;
  char sha1[41] = {};  // lower-case hex
  bool verified = false;
};

class DatSink {
 public:
  virtual void named(const char* name) = 0;  // the DAT's own name, from its header
  virtual void rom(const DatRom& rom) = 0;

 protected:
  ~DatSink() = default;
};

struct DatProblem {
  const char* what = nullptr;  // nullptr: none
  long line = 0;               // 0: not known
};

// Reads a DAT of either format, told apart by its first character ('<': XML).
DatProblem read_dat(std::FILE* file, DatSink* sink);
DatProblem read_xml_dat(std::FILE* file, DatSink* sink);
DatProblem read_text_dat(std::FILE* file, DatSink* sink);

// The hex digits of a CRC32 (1 to 8) or a SHA-1 (40); false for anything else.
bool parse_crc(const char* text, std::uint32_t* crc);
bool parse_sha1(const char* text, char (&sha1)[41]);
bool parse_size(const char* text, std::uint64_t* size);
