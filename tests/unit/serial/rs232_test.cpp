/*
 * Exercises the serial port layer on a fake platform that records events, holds the clock and can
 * refuse an open or a setting. The path under test is an open: the arguments are checked, the
 * device is opened, then the line is configured, and a failure at any of these steps must leave
 * the port value closed. The other tests cover sending, polling and waiting on ports that are
 * open, closed or held. Many cases call fake::reset first, so that events and devices of the case
 * before do not count.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "board_fixture.h"
#include "fake_platform.h"
#include "serial/rs232.h"

namespace {

using fake::Event;

// The member starts closed for each test, because GoogleTest builds a new fixture object every
// time.
class Rs232Test : public test::BoardFixture {
 protected:
  Rs232Port port_;
};

// The settings texts in the order they were applied; a successful open should leave exactly one.
std::vector<std::string> settings_applied() {
  std::vector<std::string> texts;
  for (const Event& event : fake::events()) {
    if (event.kind == Event::Kind::Configure) texts.push_back(event.text);
  }
  return texts;
}

// Counts the opens that reached the platform, which shows whether a refused call stopped in time.
int opens() {
  int count = 0;
  for (const Event& event : fake::events()) count += event.kind == Event::Kind::Open ? 1 : 0;
  return count;
}

// A null settings text marks a case that must fail; the test chooses its branch by it.
struct OpenCase {
  int port;
  int rate;
  const char* mode;
  const char* message;   // what the open prints; "" for a successful open
  const char* settings;  // the settings text applied, for a successful open
};

// The checks run in the order index, rate, mode length, data bits, parity, stop bits; the first
// that fails is the only message.
const OpenCase kOpenCases[] = {
    {29, 1000000, "8N1", "", "baud=1000000 data=8 parity=n stop=1 dtr=on rts=on"},
    {0, 1700000, "8N1", "", "baud=1700000 data=8 parity=n stop=1 dtr=on rts=on"},
    {0, 1000000, "8n1", "", "baud=1000000 data=8 parity=n stop=1 dtr=on rts=on"},
    {0, 9600, "7E2", "", "baud=9600 data=7 parity=e stop=2 dtr=on rts=on"},
    {0, 110, "5o1", "", "baud=110 data=5 parity=o stop=1 dtr=on rts=on"},
    {0, 500000, "6e2", "", "baud=500000 data=6 parity=e stop=2 dtr=on rts=on"},
    {30, 1000000, "8N1", "illegal comport number\n", nullptr},
    {-1, 1000000, "8N1", "illegal comport number\n", nullptr},
    {30, 230400, "9X3", "illegal comport number\n", nullptr},
    {0, 230400, "8N1", "invalid baudrate\n", nullptr},
    {0, 0, "8N1", "invalid baudrate\n", nullptr},
    {0, 1700001, "8N1", "invalid baudrate\n", nullptr},
    {0, 1000000, "8N", "invalid mode \"8N\"\n", nullptr},
    {0, 1000000, "8N11", "invalid mode \"8N11\"\n", nullptr},
    {0, 1000000, "9N1", "invalid number of data-bits '9'\n", nullptr},
    {0, 1000000, "4N1", "invalid number of data-bits '4'\n", nullptr},
    {0, 1000000, "8X1", "invalid parity 'X'\n", nullptr},
    {0, 1000000, "8N3", "invalid number of stop bits '3'\n", nullptr},
};

TEST_F(Rs232Test, ValidatesBeforeOpeningAndBuildsTheSettingsText) {
  for (const OpenCase& c : kOpenCases) {
    SCOPED_TRACE(testing::Message() << "port " << c.port << " rate " << c.rate << " mode " << c.mode);
    fake::reset();
    // Devices 0 to 29 all exist, so a refusal can only come from the argument checks and not from
    // a missing device.
    for (int i = 0; i < 30; ++i) fake::add_device(i);
    int result = -1;
    std::string out = test::printed([&] { result = RS232_OpenComport(&port_, c.port, c.rate, c.mode); });
    EXPECT_EQ(out, c.message);
    if (c.settings != nullptr) {
      EXPECT_EQ(result, 0);
      // Comparing with a list of one also catches a line that was configured twice.
      EXPECT_EQ(settings_applied(), std::vector<std::string>{c.settings});
      RS232_CloseComport(&port_);
    } else {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(opens(), 0) << "nothing may be opened after a failed check";
    }
  }
}

TEST_F(Rs232Test, EveryAcceptedRateOpens) {
  // The full set of rates tried; 230400 is not in it, and the table above expects that one to be
  // refused.
  const int rates[] = {110,   300,    600,    1200,   2400,   4800,   9600,    19200,
                       38400, 57600, 115200, 128000, 256000, 500000, 1000000, 1700000};
  fake::add_device(4);
  for (int rate : rates) {
    // The inner check is for the result, the outer one for silence: a successful open prints
    // nothing.
    EXPECT_EQ(test::printed([&] { EXPECT_EQ(RS232_OpenComport(&port_, 4, rate, "8N1"), 0); }), "") << rate;
    RS232_CloseComport(&port_);
  }
}

// The search leaves a port that did not answer open, and may come back to it: that refusal is
// this program's own, and blames no other program.
TEST_F(Rs232Test, AMissingOrHeldPortIsRefused) {
  // Only port 1 exists, so port 0 is the missing one and port 1 becomes the held one once it is
  // open.
  fake::add_device(1);
  std::string missing = test::printed([&] { EXPECT_EQ(RS232_OpenComport(&port_, 0, 1000000, "8N1"), 1); });
  EXPECT_EQ(missing, "unable to open comport\n");
  ASSERT_EQ(RS232_OpenComport(&port_, 1, 1000000, "8N1"), 0);
  // A second value for the same device: the refusal has to come from the port being open already,
  // not from the state of this value.
  Rs232Port again;
  testing::internal::CaptureStderr();
  std::string held = test::printed([&] { EXPECT_EQ(RS232_OpenComport(&again, 1, 1000000, "8N1"), 1); });
  EXPECT_EQ(held, "unable to open comport\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no other program is blamed";
  // The failed open leaves its value closed: sends fail there, and the first still works.
  const unsigned char byte = 'x';
  // A send reports -1 on a closed value and the number of bytes on an open one.
  EXPECT_EQ(RS232_SendBuf(again, &byte, 1), -1);
  EXPECT_EQ(RS232_SendBuf(port_, &byte, 1), 1);
}

// Two values are two ports: nothing of one reaches the other.
TEST_F(Rs232Test, EachPortValueIsAPortOfItsOwn) {
  fake::add_device(0);
  fake::add_device(5);
  Rs232Port other;
  ASSERT_EQ(RS232_OpenComport(&port_, 0, 1000000, "8N1"), 0);
  // A different rate from the first port, so the two share neither device nor settings.
  ASSERT_EQ(RS232_OpenComport(&other, 5, 1700000, "8N1"), 0);
  const unsigned char a = 'a';
  const unsigned char b = 'b';
  RS232_SendBuf(port_, &a, 1);
  RS232_SendBuf(other, &b, 1);
  EXPECT_EQ(fake::written(0), std::vector<std::uint8_t>{'a'});
  EXPECT_EQ(fake::written(5), std::vector<std::uint8_t>{'b'});
  // Names count from 1 and indexes from 0, so index 0 is COM1 and index 5 is COM6.
  EXPECT_STREQ(RS232_PortName(port_), "fake/COM1");
  EXPECT_STREQ(RS232_PortName(other), "fake/COM6");
  RS232_CloseComport(&port_);
  EXPECT_FALSE(fake::is_open(0));
  EXPECT_TRUE(fake::is_open(5));
  // Closing the first port must not take the second one with it.
  EXPECT_EQ(RS232_SendBuf(other, &b, 1), 1);
}

// The named port's open prints nothing of its own: the caller's line names it, with the reason.
TEST_F(Rs232Test, TheNamedPortOpensAsWrittenAndKeepsWhyItDidNot) {
  // With the device absent the open fails by itself; the other failures need a device that is
  // present and told to refuse.
  struct Case {
    bool present;
    platform::OpenFailure refused;
    int result;
    const char* why;  // nullptr: it opened
  };
  const Case cases[] = {
      {true, platform::OpenFailure::None, 0, nullptr},
      {false, platform::OpenFailure::None, 1, "no such device"},
      {true, platform::OpenFailure::Busy, 1, "in use by another program"},
      {true, platform::OpenFailure::Permission, 1,
       "permission denied (join the group that owns it, dialout on most systems, then log in again)"},
      {true, platform::OpenFailure::NotAPort, 1, "it is a folder or a file, not a serial port"},
  };
  for (const Case& c : cases) {
    fake::reset();
    // Index 4 is the device that goes by the name "fake/COM5", the one opened below.
    if (c.present) fake::add_device(4);
    if (c.refused != platform::OpenFailure::None) fake::refuse_open(4, c.refused);
    Rs232Port named;
    // The name has to be set before the open, which takes kRs232NamedPort in place of a number.
    named.named = "fake/COM5";
    testing::internal::CaptureStderr();
    std::string out = test::printed([&] { EXPECT_EQ(RS232_OpenComport(&named, kRs232NamedPort, 1000000, "8N1"), c.result); });
    EXPECT_EQ(out, "");
    // Standard error stays empty too, unlike for a port opened by number, where a refusal prints
    // its explanation there.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    if (c.why == nullptr) {
      EXPECT_EQ(RS232_OpenFailure(named), nullptr);
      EXPECT_TRUE(fake::is_open(4));
    } else {
      EXPECT_STREQ(RS232_OpenFailure(named), c.why);
    }
    // The name is still there after a refused open, so the caller can put it in its own line.
    EXPECT_STREQ(RS232_PortName(named), "fake/COM5");
  }
  // Nothing is named here, so the index falls under the ordinary range check.
  Rs232Port none;
  std::string out = test::printed([&] { EXPECT_EQ(RS232_OpenComport(&none, kRs232NamedPort, 1000000, "8N1"), 1); });
  EXPECT_EQ(out, "illegal comport number\n") << "index 30 counts only while a port is named";
}

TEST_F(Rs232Test, APortThatIsThereButRefusedIsExplainedInOneMoreLine) {
  struct Case {
    platform::OpenFailure why;
    const char* explanation;
  };
  // The first two reasons add no line: only a refusal for permission or because the port is in use
  // is explained.
  const Case cases[] = {
      {platform::OpenFailure::NotFound, ""},
      {platform::OpenFailure::Other, ""},
      {platform::OpenFailure::Permission,
       "fake/COM5: permission denied. Join the group that owns it (dialout on most systems, uucp on Arch: sudo "
       "usermod -aG dialout $USER), then log in again.\n"},
      {platform::OpenFailure::Busy,
       "fake/COM5: in use by another program (a terminal, a modem manager, or another ws-flasher).\n"},
  };
  for (const Case& c : cases) {
    fake::reset();
    fake::refuse_open(4, c.why);
    testing::internal::CaptureStderr();
    std::string out = test::printed([&] { EXPECT_EQ(RS232_OpenComport(&port_, 4, 1000000, "8N1"), 1); });
    // Standard output carries the same line whatever the reason, so the explanation is an addition
    // and not a replacement.
    EXPECT_EQ(out, "unable to open comport\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.explanation) << "the explanation goes to standard error";
  }
}

TEST_F(Rs232Test, AConfigurationFailureClosesThePortWithItsMessage) {
  struct Case {
    platform::ConfigFailure failure;
    const char* message;
  };
  const Case cases[] = {
      {platform::ConfigFailure::Settings, "unable to set comport dcb settings\n"},
      {platform::ConfigFailure::Apply, "unable to set comport cfg settings\n"},
      {platform::ConfigFailure::Timeouts, "unable to set comport time-out settings\n"},
  };
  for (const Case& c : cases) {
    fake::reset();
    fake::add_device(3);
    // The device opens normally and only the configuration fails, so there is an open port to be
    // closed again.
    fake::fail_configure(3, c.failure);
    std::string out = test::printed([&] { EXPECT_EQ(RS232_OpenComport(&port_, 3, 1000000, "8N1"), 1); });
    EXPECT_EQ(out, c.message);
    EXPECT_FALSE(fake::is_open(3));
    const unsigned char byte = 'x';
    // The value must be closed as well as the device, or later sends would go to a port that is
    // gone.
    EXPECT_EQ(RS232_SendBuf(port_, &byte, 1), -1);
  }
}

TEST_F(Rs232Test, ALineThatReadsBackOtherwiseNamesWhatWasSetAndWhatItIs) {
  fake::add_device(3);
  // The settings are accepted, but reading them back gives other values.
  fake::fail_configure(3, platform::ConfigFailure::Mismatch);
  testing::internal::CaptureStderr();
  std::string out = test::printed([&] { EXPECT_EQ(RS232_OpenComport(&port_, 3, 1700000, "8N1"), 1); });
  EXPECT_EQ(out, "unable to set comport cfg settings\n") << "standard output as for any refused setting";
  // The line gives both rate and mode: 1700000 8N1 was asked for, and the fake reports 115200 7E2.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "fake/COM4: the line was set to 1700000 8N1 but reads back as 115200 7E2.\n");
  EXPECT_FALSE(fake::is_open(3));
}

TEST_F(Rs232Test, PollReturnsWhatHasArrivedAndLeavesTheRestOfTheBuffer) {
  fake::add_device(0);
  ASSERT_EQ(RS232_OpenComport(&port_, 0, 1000000, "8N1"), 0);
  unsigned char buffer[64];
  // A fill value that is not among the bytes sent, so a byte written past the received count would
  // show.
  std::memset(buffer, 0xEE, sizeof buffer);
  // Nothing has arrived yet, and this is a count of 0 and not an error.
  EXPECT_EQ(RS232_PollComport(port_, buffer, 64), 0);
  EXPECT_EQ(fake::now_us(), 0u) << "a poll never waits";
  fake::arrive(0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  EXPECT_EQ(RS232_PollComport(port_, buffer, 64), 10);
  EXPECT_EQ(buffer[9], 10);
  // Ten bytes arrived, so index 10 is the first one that must keep its fill.
  EXPECT_EQ(buffer[10], 0xEE);
}

TEST_F(Rs232Test, OperationsOnAPortNotOpenActOnNoPort) {
  unsigned char buffer[4] = {};
  EXPECT_EQ(RS232_PollComport(port_, buffer, 4), 0);
  EXPECT_EQ(RS232_SendBuf(port_, buffer, 4), -1);
  // These calls return nothing, so the empty event list below is what shows that they did not
  // reach the platform.
  RS232_flushRX(port_);
  RS232_drain(port_);
  RS232_CloseComport(&port_);
  EXPECT_TRUE(fake::events().empty());
}

TEST_F(Rs232Test, AnIdleWaitSleepsOneSliceAndCountsItInNominalPolls) {
  fake::add_device(0);
  ASSERT_EQ(RS232_OpenComport(&port_, 0, 1000000, "8N1"), 0);
  // The wait is reported as the number of empty polls that would have taken as long: the slice
  // length divided by the cost of one poll.
  EXPECT_EQ(RS232_WaitIdle(port_), kRs232IdleSliceUs / kRs232EmptyPollCostUs);
  EXPECT_EQ(fake::now_us(), kRs232IdleSliceUs);
  // Input that comes during the wait ends it: only the poll that found nothing counts.
  fake::arrive(0, fake::now_us() + 300, {'x'});
  // The byte comes 300 us into the second wait, so the clock stops there instead of at the end of
  // a slice, and the time slept is not turned into polls.
  EXPECT_EQ(RS232_WaitIdle(port_), 1u);
  EXPECT_EQ(fake::now_us(), kRs232IdleSliceUs + 300);
}

}  // namespace
