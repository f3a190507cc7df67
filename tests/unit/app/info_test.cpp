// --info: an image's size, banks and footer, decoded and checked.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "app/info.h"
#include "temp_dir.h"

namespace {

// An image of size bytes whose footer holds the given 14 bytes and a checksum, right or off by one.
struct Footer {
  // The defaults describe a consistent colour game of 1 MiB; a test changes one byte and leaves
  // the others valid. The checksum is not among them: it fills the two bytes after these, the last
  // of the image.
  std::uint8_t bytes[14] = {0xEA, 0x00, 0x00, 0x00, 0x20, 0x00, 0x01, 0x01, 0x07, 0x83, 0x03, 0x01, 0x04, 0x00};
  bool rightChecksum = true;
};

// size must be at least 16, or size - 16 wraps around and the footer is written outside the
// vector.
std::vector<std::uint8_t> image(std::size_t size, const Footer& footer) {
  std::vector<std::uint8_t> rom(size, 0x00);
  for (std::size_t i = 0; i < size; ++i) rom[i] = static_cast<std::uint8_t>(i * 7);
  for (int i = 0; i < 14; ++i) rom[size - 16 + static_cast<std::size_t>(i)] = footer.bytes[i];
  std::uint16_t sum = 0;
  // The sum takes in the footer's 14 bytes but not the two of the checksum itself, and wraps at
  // 65536. Writing the bound as i + 2 < size avoids a subtraction that could go below zero.
  for (std::size_t i = 0; i + 2 < size; ++i) sum = static_cast<std::uint16_t>(sum + rom[i]);
  // Off by one is enough: even 0xFFFF, which wraps to 0, no longer agrees.
  if (!footer.rightChecksum) ++sum;
  // Low byte first: a sum of 0x12AB is stored as AB 12.
  rom[size - 2] = static_cast<std::uint8_t>(sum);
  rom[size - 1] = static_cast<std::uint8_t>(sum >> 8);
  return rom;
}

class InfoTest : public testing::Test {
 protected:
  std::string path(const char* name) const { return dir_.file(name); }
  // Gives back the path even if the file could not be opened; the checks on the report then fail
  // instead.
  std::string write(const char* name, const std::vector<std::uint8_t>& bytes) {
    std::string file = path(name);
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out != nullptr) {
      // data() of an empty vector may be null, so nothing is written, but the file itself is still
      // made, with length 0.
      if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), out);
      std::fclose(out);
    }
    return file;
  }
  // What --info prints for the file, and its exit code.
  std::string info(const std::string& file, int* status) {
    // A folder of no DATs: the user's own are never read here.
    const std::string noDats = dir_.path();
    // The lambda runs inside printed(), so *status is set by the time the captured text is
    // returned.
    return test::printed([&] { *status = print_rom_info(file.c_str(), noDats.c_str()); });
  }
  // Reuses one file name; opening with "wb" cuts the old image away, so a test can call this in a
  // loop.
  std::string info_of(std::size_t size, const Footer& footer, int* status) {
    return info(write("game.ws", image(size, footer)), status);
  }
  // gtest makes a new fixture object for each test, so tests do not share files.
  test::TempDir dir_;
};

// Finds the line that starts with label and returns it without its line break, or an empty text if
// there is none. The break searched for in front means the report's first line cannot be found
// this way. For "a\nVersion: 3\n" and "Version:", at is 1 and end is 12, so ten characters from
// index 2 are returned.
std::string line_of(const std::string& text, const std::string& label) {
  std::size_t at = text.find("\n" + label);
  if (at == std::string::npos) return "";
  std::size_t end = text.find('\n', at + 1);
  return text.substr(at + 1, end - at - 1);
}

TEST_F(InfoTest, AWholeReportOfAColourGame) {
  int status = -1;
  std::string file = write("game.ws", image(1 << 20, Footer{}));
  std::string out = info(file, &status);
  EXPECT_EQ(status, 0);
  // image() gives the same bytes for the same arguments, so these are the file's own, and the
  // checksum can be read from them.
  std::vector<std::uint8_t> bytes = image(1 << 20, Footer{});
  char checksum[8];
  // The last byte is the high one, so it is printed first.
  std::snprintf(checksum, sizeof checksum, "%02X%02X", bytes[(1 << 20) - 1], bytes[(1 << 20) - 2]);
  // 1048576 / 65536 is 16 banks, and they end at bank 127, so the first is 128 - 16 = 112. The
  // version byte is 0x83 but the report says 3: the top bit is not part of the number.
  const std::string head = "File: " + file +
                     "\nSize: 1048576 bytes, 16 banks of 64 KiB: banks 112 to 127 on the cartridge\n"
                     "Far jump: 0xEA, offset 0x0000, segment 0x2000: ok\n"
                     "Maintenance: 0x00: ok\n"
                     "Publisher ID: 0x01\n"
                     "Colour: 0x01: supports colour\n"
                     "Game ID: 0x07\n"
                     "Version: 3\n"
                     "ROM size: 0x03, 8 Mbit: agrees with the file's size\n"
                     "Save type: 0x01, 64 Kbit SRAM\n"
                     "Flags: 0x04: horizontal, 16-bit ROM bus, ROM access in 1 cycle\n"
                     "Mapper / RTC: 0x00\n"
                     "Checksum: stored 0x" + checksum + ", computed 0x" + checksum + ": ok\n";
  // Only the head is compared word for word; what follows it is checked by shape below.
  EXPECT_EQ(out.substr(0, head.size()), head);
  // The digests' values are checked against published ones with the sums themselves.
  EXPECT_TRUE(std::regex_match(out.substr(head.size()), std::regex("CRC32: [0-9a-f]{8}\nSHA-1: [0-9a-f]{40}\n")))
      << out.substr(head.size());
}

TEST_F(InfoTest, EachFieldIsDecodedAndUnknownCodesSaySo) {
  struct Case {
    std::size_t at;  // in the footer
    std::uint8_t value;
    const char* label;
    const char* line;
  };
  // The image stays 1 MiB, so every known ROM size code but 0x03 disagrees with it, at 131072
  // bytes to the Mbit: 24 Mbit is 3145728. Colour 0xFE is monochrome although it is not zero, and
  // version 0xFF gives 127, its low seven bits. Offset byte 0x34 reads as 0x0034 because the low
  // byte comes first.
  const Case cases[] = {
      {7, 0x00, "Colour:", "Colour: 0x00: monochrome only"},
      {7, 0xFE, "Colour:", "Colour: 0xFE: monochrome only"},
      {10, 0x00, "ROM size:", "ROM size: 0x00, 1 Mbit: the file holds 1048576 bytes, not 131072"},
      {10, 0x01, "ROM size:", "ROM size: 0x01, 2 Mbit: the file holds 1048576 bytes, not 262144"},
      {10, 0x02, "ROM size:", "ROM size: 0x02, 4 Mbit: the file holds 1048576 bytes, not 524288"},
      {10, 0x04, "ROM size:", "ROM size: 0x04, 16 Mbit: the file holds 1048576 bytes, not 2097152"},
      {10, 0x05, "ROM size:", "ROM size: 0x05, 24 Mbit: the file holds 1048576 bytes, not 3145728"},
      {10, 0x06, "ROM size:", "ROM size: 0x06, 32 Mbit: the file holds 1048576 bytes, not 4194304"},
      {10, 0x07, "ROM size:", "ROM size: 0x07, 48 Mbit: the file holds 1048576 bytes, not 6291456"},
      {10, 0x08, "ROM size:", "ROM size: 0x08, 64 Mbit: the file holds 1048576 bytes, not 8388608"},
      {10, 0x09, "ROM size:", "ROM size: 0x09, 128 Mbit: the file holds 1048576 bytes, not 16777216"},
      {10, 0x0A, "ROM size:", "ROM size: 0x0A unknown"},
      {11, 0x00, "Save type:", "Save type: 0x00, none"},
      {11, 0x02, "Save type:", "Save type: 0x02, 256 Kbit SRAM"},
      {11, 0x03, "Save type:", "Save type: 0x03, 1 Mbit SRAM"},
      {11, 0x04, "Save type:", "Save type: 0x04, 2 Mbit SRAM"},
      {11, 0x05, "Save type:", "Save type: 0x05, 4 Mbit SRAM"},
      {11, 0x10, "Save type:", "Save type: 0x10, 1 Kbit EEPROM"},
      {11, 0x20, "Save type:", "Save type: 0x20, 16 Kbit EEPROM"},
      {11, 0x50, "Save type:", "Save type: 0x50, 8 Kbit EEPROM"},
      {11, 0x06, "Save type:", "Save type: 0x06 unknown"},
      {12, 0x03, "Flags:", "Flags: 0x03: vertical, 8-bit ROM bus, ROM access in 3 cycles"},
      {9, 0xFF, "Version:", "Version: 127"},
      {5, 0x10, "Maintenance:", "Maintenance: 0x10: ok"},
      {5, 0x01, "Maintenance:", "Maintenance: 0x01: the low 4 bits are not 0, so the console refuses the game"},
      {0, 0xEB, "Far jump:", "Far jump: 0xEB, offset 0x0000, segment 0x2000: the first byte is not 0xEA, so the "
                             "console cannot start the game"},
      {1, 0x34, "Far jump:", "Far jump: 0xEA, offset 0x0034, segment 0x2000: ok"},
      {13, 0x01, "Mapper", "Mapper / RTC: 0x01"},
      {6, 0xA5, "Publisher", "Publisher ID: 0xA5"},
      {8, 0x42, "Game ID", "Game ID: 0x42"},
  };
  for (const Case& c : cases) {
    // A new Footer for each case, so one case's changed byte does not carry over; image() then
    // computes a checksum that fits the change.
    Footer footer;
    footer.bytes[c.at] = c.value;
    int status = -1;
    std::string out = info_of(1 << 20, footer, &status);
    EXPECT_EQ(status, 0) << "a mismatch is information, not a failure";
    EXPECT_EQ(line_of(out, c.label), c.line);
  }
}

TEST_F(InfoTest, AChecksumThatDoesNotAddUpIsAMismatch) {
  Footer footer;
  footer.rightChecksum = false;
  int status = -1;
  std::string out = info_of(65536, footer, &status);
  EXPECT_EQ(status, 0);
  // Only the verdict is looked for, since the two sums depend on the filler bytes.
  EXPECT_NE(line_of(out, "Checksum:").find(": mismatch"), std::string::npos) << out;
}

TEST_F(InfoTest, AnImageOfPartBanksIsWarnedAbout) {
  struct Case {
    std::size_t size;
    bool warned;
  };
  // 16 bytes is a footer and nothing else, the smallest image reported on; 65537 is one byte past
  // a bank and 98304 is a bank and a half. The two exact multiples must give no warning.
  for (const Case& c : {Case{16, true}, Case{65537, true}, Case{98304, true}, Case{65536, false},
                        Case{1 << 20, false}}) {
    int status = -1;
    std::string out = info_of(c.size, Footer{}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.find("Warning: the image is not a whole number of 64 KiB banks") != std::string::npos, c.warned)
        << c.size;
  }
}

TEST_F(InfoTest, AFileItCannotReportOnEndsWithTheRunsOwnMessages) {
  int status = -1;
  // One byte less than a footer, the largest size that must be refused as too short.
  std::string shortFile = write("short.ws", std::vector<std::uint8_t>(15, 0xEA));
  EXPECT_EQ(info(shortFile, &status), "\n" + shortFile + " \nThe file is too short to hold a footer (16 bytes).\n");
  EXPECT_EQ(status, 1);
  std::string empty = write("empty.ws", {});
  // For an empty file only the exit code is checked, not the words.
  info(empty, &status);
  EXPECT_EQ(status, 1);
  // 8388609 bytes, one more than the 8 MiB limit.
  std::string big = write("big.ws", std::vector<std::uint8_t>(8 * 1024 * 1024 + 1, 0));
  EXPECT_EQ(info(big, &status),
            "\n" + big + " \nFile size is larger than the available Flash cart space of 8 MByte\n");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(info(path("none.ws"), &status), "\n" + path("none.ws") + " \nFile not found\n");
  EXPECT_EQ(status, 1);
  // A folder gets the same answer as a missing file.
  EXPECT_EQ(info(dir_.path(), &status), "\n" + dir_.path() + " \nFile not found\n");
  EXPECT_EQ(status, 1);
}

}  // namespace
