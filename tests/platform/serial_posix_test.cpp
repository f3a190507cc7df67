// The POSIX serial layer against real pseudo-terminals made by the test; no real serial device is
// ever opened.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/custom_baud_linux.h"
#include "platform/serial.h"

namespace {

// Drives the platform's serial calls over pseudo-terminals: the test holds the master as the
// device's end of the line, and the code under test opens the slave by its path. Pty owns the
// master, while open_port, configure and read_all wrap the platform calls. Settings are then
// checked from outside, by the rate read at the master or by the termios flags. Two tests fork a
// child that gives up root and reports through its exit code. The port table tests change
// KORVANE_PORT_DIR for the whole process, so they put it back.
class Pty {
 public:
  Pty() {
    // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal.
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    // The slave cannot be opened before grantpt and unlockpt have succeeded. ptsname returns a
    // buffer that a later call may overwrite, so the name is copied; after a failure slave_ stays
    // empty and open_port reports it.
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) slave_ = ptsname(master_);
  }
  ~Pty() { close_master(); }
  int master() const { return master_; }
  const std::string& slave() const { return slave_; }
  void close_master() {
    if (master_ >= 0) ::close(master_);
    // With -1 here the destructor does not close the descriptor again after a test has hung up the
    // line itself.
    master_ = -1;
  }

  // Everything the master can read within a short while, up to count bytes.
  std::vector<std::uint8_t> read_master(std::size_t count) {
    std::vector<std::uint8_t> got;
    while (got.size() < count) {
      pollfd in{master_, POLLIN, 0};
      // Each wait is limited to 2000 ms, so missing bytes give a short result that fails the
      // caller's comparison instead of hanging the test.
      if (poll(&in, 1, 2000) <= 0) break;
      std::uint8_t chunk[512];
      // A read may take up to 512 bytes even when fewer are still wanted, so surplus bytes that
      // come along also show up in the comparison.
      ssize_t n = ::read(master_, chunk, sizeof chunk);
      if (n <= 0) break;
      got.insert(got.end(), chunk, chunk + n);
    }
    return got;
  }

 private:
  int master_ = -1;
  std::string slave_;
};

platform::LineSettings line_at(std::uint32_t rate, int data_bits = 8, platform::Parity parity = platform::Parity::None,
                               int stop_bits = 1) {
  platform::LineSettings line;
  line.rate = rate;
  line.dataBits = data_bits;
  line.parity = parity;
  line.stopBits = stop_bits;
  return line;
}

const platform::LineSettings kFast = line_at(1700000);
const platform::LineSettings kBase = line_at(1000000);

// Callers that do not care what the line became may leave observed out; the read-back then goes
// into a local that is dropped.
platform::ConfigFailure configure(platform::PortHandle port, const platform::LineSettings& line,
                                  platform::LineSettings* observed = nullptr) {
  platform::LineSettings ignored;
  return platform::serial_configure(port, line, observed != nullptr ? observed : &ignored);
}

// The rate the other end of a pseudo-terminal sees on the line; 0 when it cannot be read.
std::uint32_t line_rate(int master) {
  std::uint32_t rate = 0;
  return platform::linux_rate::get_rate(master, &rate) ? rate : 0;
}

platform::PortHandle open_port(const std::string& path) {
  // Starting from Other means that a successful open has to set None itself for the check below to
  // pass.
  platform::OpenFailure why = platform::OpenFailure::Other;
  platform::PortHandle port = platform::serial_open(path.c_str(), &why);
  // EXPECT and not ASSERT, because the fatal macros can return only from a void function. A failed
  // open therefore still hands its handle to the test.
  EXPECT_NE(port, platform::kNoPort) << path;
  EXPECT_EQ(why, platform::OpenFailure::None);
  return port;
}

// Collects count bytes that may arrive in pieces. When nothing is waiting it waits up to 1000 µs
// per try, so a silent line ends the loop after 2000 tries, about 2 s, with a short count.
int read_all(platform::PortHandle port, std::uint8_t* out, int count) {
  int got = 0;
  for (int tries = 0; got < count && tries < 2000; ++tries) {
    int n = platform::serial_read(port, out + got, count - got);
    if (n == 0) platform::serial_wait_input(port, 1000);
    got += n;
  }
  return got;
}

TEST(SerialPosixTest, SetsTheRequestedRateOnTheLine) {
  for (const platform::LineSettings& settings : {kBase, kFast}) {
    // A new pseudo-terminal for each rate, so the second cannot pass on settings left by the
    // first.
    Pty pty;
    platform::PortHandle port = open_port(pty.slave());
    ASSERT_EQ(configure(port, settings), platform::ConfigFailure::None);
    EXPECT_EQ(line_rate(pty.master()), settings.rate) << "as the other end of the line sees it";
    platform::serial_close(port);
  }
}

TEST(SerialPosixTest, MakesARawLineWithNoFlowControl) {
  Pty pty;
  platform::PortHandle port = open_port(pty.slave());
  ASSERT_EQ(configure(port, kBase), platform::ConfigFailure::None);
  termios t{};
  // The handle is the file descriptor itself on this platform, which lets the test read the
  // kernel's view of the line directly.
  ASSERT_EQ(tcgetattr(static_cast<int>(port), &t), 0);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF | PARMRK | INPCK | BRKINT), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  // CSIZE is a field of several bits, so it is masked out and compared with CS8 as a whole; the
  // same comparison shows parity, the second stop bit and hardware flow control to be off.
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
  // With VMIN and VTIME both 0 a read returns at once with whatever is there; waiting is left to
  // serial_wait_input.
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
  platform::serial_close(port);
}

// A port the tool gives back is one it did not keep (a probe where no board answered): the device
// gets back the settings its own program gave it, rate, echo and line discipline alike, also
// after the tool closed and opened it again at another rate; a close to reopen leaves the tool's.
TEST(SerialPosixTest, APortGivenBackHasItsOwnSettingsAgain) {
  Pty pty;
  // This descriptor plays the device's own program. It stays open throughout, so the settings can
  // still be read while the tool's handle is closed.
  int own = ::open(pty.slave().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(own, 0);
  termios mine{};
  ASSERT_EQ(tcgetattr(own, &mine), 0);
  mine.c_lflag |= ICANON | ECHO;
  cfsetspeed(&mine, B9600);
  ASSERT_EQ(tcsetattr(own, TCSANOW, &mine), 0);
  // Read back because tcsetattr reports success even if only some of the changes were made; the
  // later comparison needs what the line really had.
  ASSERT_EQ(tcgetattr(own, &mine), 0);
  platform::PortHandle port = open_port(pty.slave());
  ASSERT_EQ(configure(port, kBase), platform::ConfigFailure::None);
  platform::serial_close(port);
  termios during{};
  ASSERT_EQ(tcgetattr(own, &during), 0);
  ASSERT_EQ(during.c_lflag & ECHO, 0u) << "closed to reopen: still the probe's raw line";
  port = open_port(pty.slave());
  // The line goes from 9600 to 1000000, is closed, goes to 1700000 and must end at 9600 again.
  // Settings saved afresh at this second open would be the raw ones of the first round, so those
  // from before the first open have to survive the close.
  ASSERT_EQ(configure(port, kFast), platform::ConfigFailure::None);
  platform::serial_give_back(port);
  termios after{};
  ASSERT_EQ(tcgetattr(own, &after), 0);
  EXPECT_EQ(after.c_lflag, mine.c_lflag);
  EXPECT_EQ(after.c_iflag, mine.c_iflag);
  EXPECT_EQ(after.c_oflag, mine.c_oflag);
  EXPECT_EQ(after.c_cflag, mine.c_cflag);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&mine));
  EXPECT_EQ(line_rate(pty.master()), 9600u);
  ::close(own);
}

// A pseudo-terminal always carries 8 data bits without parity: a 7E2 line cannot stick there,
// and the read-back must say so, with what the line is instead, rather than leave a line that is
// not what was asked for.
TEST(SerialPosixTest, ASettingThatDoesNotStickIsAConfigurationFailure) {
  Pty pty;
  platform::PortHandle port = open_port(pty.slave());
  platform::LineSettings observed;
  // 7E2 is asked for and 8 data bits without parity come back, so the result must be Mismatch,
  // with observed holding what the line has.
  EXPECT_EQ(configure(port, line_at(9600, 7, platform::Parity::Even, 2), &observed),
            platform::ConfigFailure::Mismatch);
  EXPECT_EQ(observed.rate, 9600u);
  EXPECT_EQ(observed.dataBits, 8);
  EXPECT_EQ(observed.parity, platform::Parity::None);
  // Two stop bits do stick on a pseudo-terminal, which shows that the mismatch above came from the
  // data bits and parity alone.
  EXPECT_EQ(configure(port, line_at(9600, 8, platform::Parity::None, 2)), platform::ConfigFailure::None);
  termios t{};
  ASSERT_EQ(tcgetattr(static_cast<int>(port), &t), 0);
  EXPECT_NE(t.c_cflag & CSTOPB, 0u);
  EXPECT_EQ(line_rate(pty.master()), 9600u);
  platform::serial_close(port);
}

TEST(SerialPosixTest, EveryByteValuePassesUnchangedBothWays) {
  Pty pty;
  platform::PortHandle port = open_port(pty.slave());
  ASSERT_EQ(configure(port, kFast), platform::ConfigFailure::None);
  // All 256 values, since a line that is not raw treats some of them specially: 0x0D may become
  // 0x0A, 0x11 and 0x13 act as flow control, and 0x03 raises an interrupt.
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);

  ASSERT_EQ(platform::serial_write(port, all.data(), 256), 256);
  platform::serial_drain(port);
  EXPECT_EQ(pty.read_master(256), all);

  ASSERT_EQ(::write(pty.master(), all.data(), all.size()), 256);
  std::vector<std::uint8_t> back(256);
  EXPECT_EQ(read_all(port, back.data(), 256), 256);
  EXPECT_EQ(back, all);
  std::uint8_t extra = 0;
  EXPECT_EQ(platform::serial_read(port, &extra, 1), 0) << "nothing echoed, nothing added";
  platform::serial_close(port);
}

TEST(SerialPosixTest, DiscardDropsWaitingInput) {
  Pty pty;
  platform::PortHandle port = open_port(pty.slave());
  ASSERT_EQ(configure(port, kBase), platform::ConfigFailure::None);
  ASSERT_EQ(::write(pty.master(), "stale", 5), 5);
  // The bytes must have arrived before the discard; otherwise they could come in after it, or the
  // empty read could pass without anything having been dropped. The limit is 1 s, given in
  // microseconds.
  ASSERT_TRUE(platform::serial_wait_input(port, 1000000));
  platform::serial_discard_input(port);
  std::uint8_t byte = 0;
  EXPECT_EQ(platform::serial_read(port, &byte, 1), 0);
  platform::serial_close(port);
}

// The search can come back to a port it left open: that refusal blames no other program.
TEST(SerialPosixTest, ASecondOpenOfAPortThisProgramHoldsIsRefusedAsHeldHere) {
  Pty pty;
  platform::PortHandle first = open_port(pty.slave());
  platform::OpenFailure why = platform::OpenFailure::None;
  EXPECT_EQ(platform::serial_open(pty.slave().c_str(), &why), platform::kNoPort);
  EXPECT_EQ(why, platform::OpenFailure::HeldHere);
  platform::serial_close(first);
  // Closing must also end the record that this program holds the port, or this open would be
  // refused as HeldHere.
  platform::PortHandle again = open_port(pty.slave());
  platform::serial_close(again);
}

TEST(SerialPosixTest, AMissingDeviceIsReportedAsNotFound) {
  platform::OpenFailure why = platform::OpenFailure::None;
  EXPECT_EQ(platform::serial_open("/nonexistent/COM1", &why), platform::kNoPort);
  EXPECT_EQ(why, platform::OpenFailure::NotFound);
}

// Run as an unprivileged user: the exclusive flag that a closed port leaves behind would refuse
// the reopen that the speed step makes, and root would not notice.
TEST(SerialPosixTest, APortClosedByAnUnprivilegedUserOpensAgain) {
  Pty pty;
  // The child may run under another user, who needs permission to open the slave's device node.
  ASSERT_EQ(chmod(pty.slave().c_str(), 0666), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once setuid has given up root, the process may no longer change its
    // group. A test not run as root is unprivileged already and skips both.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
    // Round 0 is the first open, so exit code 20 means that even this failed, while 21 and 22 mean
    // a refused reopen. The child leaves by _exit, so it never runs on into the parent's remaining
    // tests.
    for (int round = 0; round < 3; ++round) {
      platform::OpenFailure why = platform::OpenFailure::None;
      platform::PortHandle port = platform::serial_open(pty.slave().c_str(), &why);
      if (port == platform::kNoPort) _exit(20 + round);
      if (configure(port, round == 0 ? kBase : kFast) != platform::ConfigFailure::None) _exit(30);
      platform::serial_close(port);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit code means something only if the child ended normally and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: cannot drop privileges, 2x: reopen refused, 30: configure failed";
}

TEST(SerialPosixTest, AnotherUserCannotOpenAPortWhileItIsHeld) {
  Pty pty;
  ASSERT_EQ(chmod(pty.slave().c_str(), 0666), 0);
  platform::PortHandle held = open_port(pty.slave());
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Another program: the descriptor inherited from this one is not its own.
    ::close(static_cast<int>(held));
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
    platform::OpenFailure why = platform::OpenFailure::None;
    platform::PortHandle port = platform::serial_open(pty.slave().c_str(), &why);
    // Busy is required and not HeldHere, although the child is a forked copy of the process that
    // holds the port. Exit code 1 stands for an open that succeeded as well as for a refusal with
    // another reason.
    _exit(port == platform::kNoPort && why == platform::OpenFailure::Busy ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  platform::serial_close(held);
}

TEST(SerialPosixTest, WaitForInputWakesOnArrivalAndSitsOutAHangUp) {
  Pty pty;
  platform::PortHandle port = open_port(pty.slave());
  ASSERT_EQ(configure(port, kBase), platform::ConfigFailure::None);
  ASSERT_EQ(::write(pty.master(), "1", 1), 1);
  EXPECT_TRUE(platform::serial_wait_input(port, 5000000));

  std::uint8_t byte = 0;
  // Takes the byte out, or the wait after the hang-up would return true at once for input still in
  // the buffer.
  ASSERT_EQ(read_all(port, &byte, 1), 1);
  pty.close_master();  // the device vanishes
  std::uint64_t start = platform::monotonic_us();
  // poll reports a hang-up immediately, so the wait has to spend the rest of its 20000 µs itself;
  // a caller that loops on it would otherwise spin.
  EXPECT_FALSE(platform::serial_wait_input(port, 20000));
  EXPECT_GE(platform::monotonic_us() - start, 20000u) << "a hang-up must not end the wait early";
  EXPECT_EQ(platform::serial_read(port, &byte, 1), 0);
  EXPECT_EQ(platform::serial_write(port, &byte, 1), -1);
  platform::serial_close(port);
}

TEST(SerialPosixTest, APortThatIsNotOpenActsOnNothing) {
  std::uint8_t byte = 'x';
  EXPECT_EQ(platform::serial_read(platform::kNoPort, &byte, 1), 0);
  EXPECT_EQ(platform::serial_write(platform::kNoPort, &byte, 1), -1);
  // These three return nothing, so the check is that they come back without harm when given no
  // port.
  platform::serial_drain(platform::kNoPort);
  platform::serial_discard_input(platform::kNoPort);
  platform::serial_close(platform::kNoPort);
  std::uint64_t start = platform::monotonic_us();
  EXPECT_FALSE(platform::serial_wait_input(platform::kNoPort, 5000));
  EXPECT_GE(platform::monotonic_us() - start, 5000u);
}

TEST(PortTableTest, UsesTheOverrideDirectoryOrTheUsbDevices) {
  char name[256];
  const char* saved = std::getenv("KORVANE_PORT_DIR");
  // Copied, since setenv and unsetenv may invalidate the pointer that getenv returned.
  std::string keep = saved != nullptr ? saved : "";

  ASSERT_EQ(setenv("KORVANE_PORT_DIR", "/tmp/ports", 1), 0);
  // The index counts from 0 and the COM number from 1, so index 2 is COM3.
  ASSERT_TRUE(platform::port_device_name(2, nullptr, name, sizeof name));
  EXPECT_STREQ(name, "/tmp/ports/COM3");
  ASSERT_TRUE(platform::port_device_name(29, nullptr, name, sizeof name));
  EXPECT_STREQ(name, "/tmp/ports/COM30");

  ASSERT_EQ(unsetenv("KORVANE_PORT_DIR"), 0);
  struct Case {
    int index;
    const char* device;
  };
  // Both edges of each half of the table: indexes 0 to 14 are ttyUSB0 to ttyUSB14, and 15 to 29
  // are ttyACM0 to ttyACM14, as 29 - 15 = 14.
  for (Case c : {Case{0, "/dev/ttyUSB0"}, Case{14, "/dev/ttyUSB14"}, Case{15, "/dev/ttyACM0"}, Case{29, "/dev/ttyACM14"}}) {
    ASSERT_TRUE(platform::port_device_name(c.index, nullptr, name, sizeof name));
    EXPECT_STREQ(name, c.device);
  }
  EXPECT_FALSE(platform::port_device_name(30, nullptr, name, sizeof name)) << "no port is named";
  EXPECT_FALSE(platform::port_device_name(-1, nullptr, name, sizeof name));
  // "/dev/ttyUSB0" takes 13 bytes with its terminator and the room given is 5.
  EXPECT_FALSE(platform::port_device_name(0, nullptr, name, 5)) << "a name that does not fit is refused";

  if (saved != nullptr) setenv("KORVANE_PORT_DIR", keep.c_str(), 1);
}

TEST(PortTableTest, TheNamedPortIsATableEntryADirectoryEntryOrAPath) {
  const char* saved = std::getenv("KORVANE_PORT_DIR");
  std::string keep = saved != nullptr ? saved : "";
  struct Case {
    const char* dir;  // KORVANE_PORT_DIR, or nullptr
    const char* named;
    const char* device;
  };
  // COM3 is an entry of the table, index 2. COM45 lies past its 30 entries, so without a directory
  // it is taken as a path, and with one it is a file in it. COM3x is not COM and a number, so it
  // stays a path even with a directory set.
  const Case cases[] = {
      {nullptr, "COM3", "/dev/ttyUSB2"},
      {nullptr, "COM45", "COM45"},
      {nullptr, "/dev/ttyS7", "/dev/ttyS7"},
      {"/tmp/ports", "COM3", "/tmp/ports/COM3"},
      {"/tmp/ports", "COM45", "/tmp/ports/COM45"},
      {"/tmp/ports", "COM3x", "COM3x"},
  };
  for (const Case& c : cases) {
    if (c.dir != nullptr) {
      ASSERT_EQ(setenv("KORVANE_PORT_DIR", c.dir, 1), 0);
    } else {
      ASSERT_EQ(unsetenv("KORVANE_PORT_DIR"), 0);
    }
    char name[256];
    // Index 30 names no port by itself, as the test above shows, so the result can come only from
    // the given name.
    ASSERT_TRUE(platform::port_device_name(30, c.named, name, sizeof name)) << c.named;
    EXPECT_STREQ(name, c.device) << c.named;
  }
  if (saved != nullptr) {
    setenv("KORVANE_PORT_DIR", keep.c_str(), 1);
  } else {
    // The last case leaves the variable set, so it has to be removed if it was not there before.
    unsetenv("KORVANE_PORT_DIR");
  }
}

}  // namespace
