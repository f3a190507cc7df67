// --list-ports and -p usb:SERIAL over the fake platform's ports: a board, a port with no board,
// one held by another program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/port_listing.h"
#include "board/connection.h"
#include "board/protocol.h"
#include "board_fixture.h"
#include "fake_platform.h"

namespace {

platform::UsbAdapter adapter(const char* serial) {
  platform::UsbAdapter usb;
  usb.present = true;
  usb.vendorId = 0x0403;
  usb.productId = 0x6001;
  std::snprintf(usb.maker, sizeof usb.maker, "FTDI");
  std::snprintf(usb.product, sizeof usb.product, "FT232R USB UART");
  std::snprintf(usb.serial, sizeof usb.serial, "%s", serial);
  return usb;
}

class PortListingTest : public test::BoardFixture {
 protected:
  // A board at COM3, a port that answers nothing at COM5, and COM7 held by another program.
  void three_ports(const char* com3_serial, const char* com5_serial) {
    sim::BoardConfig config;
    config.identity.firmware = 12;
    board_ = std::make_unique<sim::Board>(config);
    fake::add_board(2, board_.get());
    fake::set_usb(2, adapter(com3_serial));
    fake::add_device(4);
    fake::set_usb(4, adapter(com5_serial));
    fake::add_device(6);
    fake::refuse_open(6, platform::OpenFailure::Busy);
  }
};

TEST_F(PortListingTest, EachPortWithItsAdapterAndWhatAnsweredThere) {
  three_ports("A50285BI", "");
  std::string out = test::printed([] { EXPECT_EQ(list_ports(), Ending::Shown); });
  EXPECT_EQ(out,
            "Serial ports, each probed as the board is looked for:\n"
            "COM3  device fake/COM3\n"
            "COM3  USB 0403:6001, FTDI, FT232R USB UART\n"
            "COM3  serial number A50285BI: -p usb:A50285BI\n"
            "COM3  Korvane RW, PCB 5 (v1.4), firmware 12\n"
            "COM5  device fake/COM5\n"
            "COM5  USB 0403:6001, FTDI, FT232R USB UART\n"
            "COM5  no serial number\n"
            "COM5  no board answered\n"
            "COM7  device fake/COM7\n"
            "COM7  not opened: in use by another program\n"
            "A port is named by its USB adapter's serial number with -p usb:SERIAL (or\n"
            "KORVANE_PORT=usb:SERIAL), wherever the adapter is plugged in.\n");
  // The probe's queries alone: no power, no LED, no speed step.
  for (const sim::ReceivedUnit& unit : board_->log()) {
    ASSERT_FALSE(unit.noise);
    const std::uint8_t command = unit.bytes.front();
    EXPECT_TRUE(command == protocol::kStop || command == protocol::kCartridgeMode || command == protocol::kPcbVersion ||
                command == protocol::kFirmwareVersion)
        << "command " << command;
  }
  EXPECT_FALSE(fake::is_open(2)) << "every probed port is closed after";
  EXPECT_FALSE(fake::is_open(4));
}

// Two adapters with one serial number: each is shown as shared, with the port's own name to use,
// since -p usb: refuses a number two adapters have.
TEST_F(PortListingTest, ASerialNumberTwoAdaptersShareIsShownWithThePortsToUse) {
  three_ports("SAME", "SAME");
  const std::string out = test::printed([] { list_ports(); });
  EXPECT_NE(out.find("\nCOM3  serial number SAME, shared with COM5: use -p COM3\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nCOM5  serial number SAME, shared with COM3: use -p COM5\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("-p usb:SAME"), std::string::npos) << out;
}

// A device's strings are outside input: escape sequences never reach the console as they are, and
// a long one is cut between characters, so that the adapter's line fits 80 columns.
TEST_F(PortListingTest, AnAdaptersStringsAreShownEscapedAndCutToTheLine) {
  three_ports("A5\x1b[2J", "");
  platform::UsbAdapter usb = adapter("B7");
  std::snprintf(usb.maker, sizeof usb.maker, "Evil\x1b]0;title\x07");
  std::string longProduct;
  while (longProduct.size() < 90) longProduct += "\xC3\xA9";  // 2 bytes each
  std::snprintf(usb.product, sizeof usb.product, "%s", longProduct.c_str());
  fake::set_usb(4, usb);
  const std::string out = test::printed([] { list_ports(); });
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  EXPECT_EQ(out.find('\x07'), std::string::npos) << out;
  EXPECT_NE(out.find("COM3  serial number A5\\x1B[2J"), std::string::npos) << out;
  EXPECT_NE(out.find("COM5  USB 0403:6001, Evil\\x1B]0;title\\x07, "), std::string::npos) << out;
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = out.find('\n', start);
    const std::string line = out.substr(start, end - start);
    std::size_t characters = 0;
    for (unsigned char c : line) characters += (c & 0xC0) != 0x80;
    EXPECT_LE(characters, 79u) << line;
    start = end + 1;
  }
  const std::size_t product = out.find("\xC3\xA9");
  ASSERT_NE(product, std::string::npos);
  const std::size_t cut = out.find("...\n", product);
  ASSERT_NE(cut, std::string::npos) << "cut, and said so";
  EXPECT_EQ((cut - product) % 2, 0u) << "between characters";
}

TEST_F(PortListingTest, NoPortIsOneLine) {
  EXPECT_EQ(test::printed([] { list_ports(); }), "No serial port found.\n");
}

TEST_F(PortListingTest, APortNamedByItsAdaptersSerialNumber) {
  struct Case {
    const char* named;
    const char* com3;
    const char* com5;
    bool found;
    const char* device;
    const char* said;
  };
  const Case cases[] = {
      {"usb:A50285BI", "A50285BI", "B7", true, "fake/COM5", ""},
      {"USB:a50285bi", "A50285BI", "B7", true, "fake/COM3", ""},
      {"usb:A5028", "A50285BI", "B7", false, "",
       "No USB serial adapter has the serial number \"A5028\" (named by --port): found A50285BI on COM3, B7 on "
       "COM5.\n"},
      {"usb:Z", "", "", false, "",
       "No USB serial adapter has the serial number \"Z\" (named by --port): no adapter with a serial number was "
       "found (--list-ports lists the ports).\n"},
      {"usb:SAME", "SAME", "SAME", false, "",
       "2 ports have a USB serial adapter with the serial number \"SAME\" (named by --port): SAME on COM3, SAME on "
       "COM5. Name the port itself instead.\n"},
      {"COM3", "A50285BI", "", true, "COM3", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    fake::reset();
    // The second case's board moves to COM5: the name follows the adapter, not the socket.
    const bool onCom5 = c.named == cases[0].named;
    three_ports(onCom5 ? c.com5 : c.com3, onCom5 ? c.com3 : c.com5);
    BoardLink link;
    name_board_port(&link, c.named);
    Outcome outcome;
    std::string out = test::printed([&] { outcome = name_port_by_usb_serial(&link); });
    EXPECT_EQ(out, c.said);
    EXPECT_EQ(goes_on(outcome), c.found);
    if (c.found) {
      EXPECT_STREQ(link.serial.named, c.device);
    } else {
      EXPECT_EQ(outcome.ending, Ending::Stopped);
    }
  }
}

}  // namespace
