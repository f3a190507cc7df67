// The port list on POSIX, over a port table directory and a sysfs-like tree the test makes: no
// real port is listed or opened.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/port_list.h"
#include "temp_dir.h"
#include "usb_sysfs.h"

namespace {

// Sets an environment variable for the test's life, and puts back what was there.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    const char* before = std::getenv(name);
    had_ = before != nullptr;
    if (had_) before_ = before;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (had_) {
      setenv(name_, before_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string before_;
};

class PortListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::mkdir(ports_.c_str(), 0755);
    ::mkdir(sys_.c_str(), 0755);
  }
  void link_port(int com, const std::string& target) {
    ASSERT_EQ(::symlink(target.c_str(), (ports_ + "/COM" + std::to_string(com)).c_str()), 0);
  }
  int list() { return platform::list_serial_ports(listed_, platform::kMostListedPorts); }

  test::TempDir dir_;
  std::string ports_ = dir_.file("ports");
  std::string sys_ = dir_.file("sys");
  ScopedVariable portDir_{"KORVANE_PORT_DIR", ports_};
  ScopedVariable sysfs_{"KORVANE_SYSFS", sys_};
  platform::ListedPort listed_[platform::kMostListedPorts];
};

TEST_F(PortListTest, TheTablesPortsInTheirOrderPastCom30WithTheirAdapters) {
  link_port(34, "/dev/null");
  link_port(3, "/dev/null");
  link_port(12, "/nonexistent");  // a link left by an unplugged board is still a port of the table
  sim::UsbIdentity usb;
  usb.serial = "A50285BI";
  std::string error;
  ASSERT_TRUE(sim::present_as_usb_adapter(sys_, "COM34", usb, &error)) << error;
  ASSERT_EQ(list(), 3);
  EXPECT_STREQ(listed_[0].name, "COM3");
  EXPECT_EQ(listed_[0].device, ports_ + "/COM3");
  EXPECT_FALSE(listed_[0].usb.present);
  EXPECT_STREQ(listed_[1].name, "COM12");
  EXPECT_STREQ(listed_[2].name, "COM34");
  const platform::UsbAdapter& adapter = listed_[2].usb;
  ASSERT_TRUE(adapter.present);
  EXPECT_EQ(adapter.vendorId, 0x0403);
  EXPECT_EQ(adapter.productId, 0x6001);
  EXPECT_STREQ(adapter.maker, "FTDI");
  EXPECT_STREQ(adapter.product, "FT232R USB UART");
  EXPECT_STREQ(adapter.serial, "A50285BI");
}

TEST_F(PortListTest, AnAdapterWithNoSerialNumberAndATreeThatLeadsNowhere) {
  link_port(1, "/dev/null");
  link_port(2, "/dev/null");
  sim::UsbIdentity usb;
  usb.serial = "";
  std::string error;
  ASSERT_TRUE(sim::present_as_usb_adapter(sys_, "COM1", usb, &error)) << error;
  // COM2's class entry leads out of the tree: it is no adapter the list can read.
  ASSERT_EQ(::mkdir((sys_ + "/class/tty/COM2").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("/", (sys_ + "/class/tty/COM2/device").c_str()), 0);
  ASSERT_EQ(list(), 2);
  EXPECT_TRUE(listed_[0].usb.present);
  EXPECT_STREQ(listed_[0].usb.serial, "");
  EXPECT_FALSE(listed_[1].usb.present);
}

// A list too small for every port fills what it holds and counts the rest.
TEST_F(PortListTest, AListCutAtItsCapacityCountsWhatItLeftOut) {
  for (int com = 1; com <= 5; ++com) link_port(com, "/dev/null");
  EXPECT_EQ(platform::list_serial_ports(listed_, 2), 5);
  EXPECT_STREQ(listed_[1].name, "COM2");
  EXPECT_STREQ(listed_[2].name, "") << "nothing past the capacity is written";
}

TEST_F(PortListTest, AnEmptyTableListsNothing) { EXPECT_EQ(list(), 0); }

}  // namespace
