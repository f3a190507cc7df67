// --format json, end to end: each document parses with a real JSON parser, and its values are
// those the prose output gives for the same ports and files.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "rig.h"

namespace {

using e2e::Rig;
using e2e::RunResult;
using e2e::SilentPort;
using nlohmann::json;

// Each test sets up a simulated rig, runs the tool once for its prose and once with --format json,
// and holds the two outputs against each other. Parsing is told not to throw, so broken output
// becomes a discarded value and a test failure that shows the text; the tests then assert the
// array's shape before they index it. Values go from the JSON into expected prose lines, or are
// cut out of the prose by a regular expression and compared with the JSON.
json parsed(const RunResult& result) {
  json document = json::parse(result.out, nullptr, false);
  EXPECT_FALSE(document.is_discarded()) << result.out;
  return document;
}

// The first capture of pattern in text, or "".
std::string found(const std::string& text, const std::string& pattern) {
  // The match points into text rather than copying it, so the capture is taken out as a string of
  // its own before returning.
  std::smatch match;
  return std::regex_search(text, match, std::regex(pattern)) ? match[1].str() : std::string();
}

TEST(JsonPortsTest, TheListAsOneDocumentAgreesWithTheProse) {
  Rig rig;
  rig.add_board(3);
  // Firmware 12 sets COM31 apart from COM3, which keeps the default configuration.
  sim::BoardConfig config;
  config.identity.firmware = 12;
  rig.add_board(31, config);
  sim::UsbIdentity usb;
  usb.serial = "A50285BI";
  // A device's strings are outside input: a quote, a control byte and a byte that is no UTF-8.
  usb.product = "FT232R \"USB\" \x01UART \xFF";
  rig.show_as_usb(3, usb);
  SilentPort silent(rig, 7);
  const RunResult prose = rig.run({{"--list-ports"}});
  const RunResult result = rig.run({{"--list-ports", "--format", "json"}});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const json ports = parsed(result);
  ASSERT_TRUE(ports.is_array());
  // Indexing a const array past its end is undefined, so a wrong count must stop the test before
  // ports[0] to ports[2] are read.
  ASSERT_EQ(ports.size(), 3u);
  for (const json& port : ports) {
    const std::string name = port.at("name");
    SCOPED_TRACE(name);
    // The two spaces after the name keep COM3 from matching a COM31 line, and the newline makes
    // the device path match to its end.
    EXPECT_NE(prose.out.find(name + "  device " + port.at("device").get<std::string>() + "\n"), std::string::npos);
    const json& probe = port.at("probe");
    if (probe.at("result") == "board") {
      const std::string line = name + "  Korvane RW, PCB " + std::to_string(probe.at("pcb").get<int>()) + " (" +
                               probe.at("pcbName").get<std::string>() + "), firmware " +
                               std::to_string(probe.at("firmware").get<int>()) + "\n";
      EXPECT_NE(prose.out.find(line), std::string::npos) << line;
    } else {
      EXPECT_EQ(probe.at("result"), "no board");
      EXPECT_NE(prose.out.find(name + "  no board answered\n"), std::string::npos);
    }
    EXPECT_TRUE(port.at("otherNames").is_array());
  }
  // Ports are expected in order of their numbers, not as text: COM3, COM7, COM31.
  const json& com3 = ports[0];
  EXPECT_EQ(com3.at("name"), "COM3");
  EXPECT_EQ(com3.at("usb").at("vendorId"), "0403");
  EXPECT_EQ(com3.at("usb").at("productId"), "6001");
  EXPECT_EQ(com3.at("usb").at("maker"), "FTDI");
  EXPECT_EQ(com3.at("usb").at("serial"), "A50285BI");
  // The control byte comes back from its JSON escape unchanged, while the lone 0xFF becomes three
  // bytes.
  EXPECT_EQ(com3.at("usb").at("product"), "FT232R \"USB\" \x01UART \xEF\xBF\xBD") << "the bad byte as U+FFFD";
  EXPECT_EQ(found(prose.out, "COM3  serial number ([A-Z0-9]+):"), "A50285BI");
  EXPECT_TRUE(ports[1].at("usb").is_null()) << "no adapter";
  EXPECT_EQ(ports[2].at("probe").at("firmware"), 12);
}

TEST(JsonInfoTest, EachFileIsAnObjectWhoseValuesAreTheProses) {
  Rig rig;
  const std::string name = "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.ws";  // a Japanese title
  rig.write_file(name, sim::sample_rom(3 * 65536));
  rig.write_file("short.ws", std::vector<std::uint8_t>(10, 0xAA));
  const RunResult prose = rig.run({{"--info", name}});
  const RunResult result = rig.run({{"--format", "json", "--info", name, "short.ws", "none.ws"}});
  EXPECT_EQ(result.exitCode, 1) << "two files are no images";
  const json images = parsed(result);
  ASSERT_TRUE(images.is_array());
  ASSERT_EQ(images.size(), 3u);
  const json& image = images[0];
  EXPECT_EQ(image.at("file"), name);
  EXPECT_EQ(std::to_string(image.at("size").get<long>()), found(prose.out, "Size: ([0-9]+) bytes"));
  EXPECT_EQ(std::to_string(image.at("banks").get<int>()), found(prose.out, "bytes, ([0-9]+) banks"));
  EXPECT_EQ(image.at("crc32"), found(prose.out, "CRC32: ([0-9a-f]+)\n"));
  EXPECT_EQ(image.at("sha1"), found(prose.out, "SHA-1: ([0-9a-f]+)\n"));
  const json& footer = image.at("footer");
  // JSON holds the checksum as a number and the prose as hex, so 2623 has to become "0A3F",
  // leading zero included, before the two compare.
  char stored[8];
  std::snprintf(stored, sizeof stored, "%04X", footer.at("checksum").at("stored").get<unsigned>());
  EXPECT_EQ(stored, found(prose.out, "Checksum: stored 0x([0-9A-F]+),"));
  // The search for ok starts at "Checksum", so an ok on an earlier line does not count.
  EXPECT_EQ(footer.at("checksum").at("ok"), prose.out.find(": ok\n", prose.out.find("Checksum")) != std::string::npos);
  EXPECT_EQ(footer.at("romSize").at("meaning"), found(prose.out, "ROM size: 0x[0-9A-F]+, ([^:]+):"));
  EXPECT_EQ(footer.at("jump").at("ok"), true);
  // A file that fails keeps its place in the array, in argument order, with an error in its
  // object.
  EXPECT_EQ(images[1].at("file"), "short.ws");
  EXPECT_EQ(images[1].at("error"), "too short to hold a footer");
  EXPECT_EQ(images[2].at("error"), "not found");
}

}  // namespace
