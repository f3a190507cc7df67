// The line settings of a POSIX serial device: raw termios, the rate (a custom one through termios2
// on Linux), the modem lines, and a read-back of what the device took.
#include "serial_line_posix.h"

#include <cerrno>

#include <sys/ioctl.h>
#include <termios.h>

#ifdef __linux__
#include "custom_baud_linux.h"
#endif

namespace platform {
namespace {

tcflag_t character_size(int dataBits) {
  switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

// Every byte value must pass unchanged in both directions: no translation, no stripping, no
// parity marking, no echo, no signals, no flow control, modem status lines ignored.
void make_raw_line(const LineSettings& line, termios* t) {
  t->c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR |
                                        IGNCR | ICRNL | IXON | IXOFF | IXANY | IMAXBEL);
#ifdef IUCLC
  t->c_iflag &= ~static_cast<tcflag_t>(IUCLC);
#endif
  t->c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t->c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
  t->c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL);
  t->c_cflag |= character_size(line.dataBits) | CREAD | CLOCAL;
  if (line.parity != Parity::None) t->c_cflag |= PARENB;
  if (line.parity == Parity::Odd) t->c_cflag |= PARODD;
  if (line.stopBits == 2) t->c_cflag |= CSTOPB;
  t->c_cc[VMIN] = 0;
  t->c_cc[VTIME] = 0;
}

bool line_matches(const LineSettings& line, const termios& t) {
  termios expected = t;
  make_raw_line(line, &expected);
  return expected.c_iflag == t.c_iflag && expected.c_oflag == t.c_oflag &&
         expected.c_lflag == t.c_lflag && expected.c_cflag == t.c_cflag &&
         t.c_cc[VMIN] == 0 && t.c_cc[VTIME] == 0;
}

bool set_line_rate(int fd, std::uint32_t rate, termios* t) {
#ifdef __linux__
  (void)t;
  return linux_rate::set_rate(fd, rate);
#else
  // Elsewhere only the rates the C library names are reachable.
  speed_t speed = rate == 1000000 ? B1000000 : 0;
  if (speed == 0) return false;
  return cfsetspeed(t, speed) == 0 && tcsetattr(fd, TCSANOW, t) == 0;
#endif
}

bool rate_in_force(int fd, std::uint32_t* rate) {
#ifdef __linux__
  return linux_rate::get_rate(fd, rate);
#else
  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  *rate = cfgetospeed(&t) == B1000000 ? 1000000 : 0;
  return true;
#endif
}

// A pseudo-terminal has no modem lines; that is no failure there.
bool assert_modem_lines(int fd, const LineSettings& line) {
  int set = (line.dtr ? TIOCM_DTR : 0) | (line.rts ? TIOCM_RTS : 0);
  int clear = (TIOCM_DTR | TIOCM_RTS) & ~set;
  bool ok = true;
  if (set != 0 && ioctl(fd, TIOCMBIS, &set) != 0) ok = errno == ENOTTY || errno == EINVAL;
  if (ok && clear != 0 && ioctl(fd, TIOCMBIC, &clear) != 0) ok = errno == ENOTTY || errno == EINVAL;
  return ok;
}

int data_bits_of(tcflag_t cflag) {
  switch (cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
  }
}

// What the port reports it is set to, in the driver's terms.
LineSettings observed_line(const termios& t, std::uint32_t rate, const LineSettings& wanted) {
  LineSettings seen = wanted;
  seen.rate = rate;
  seen.dataBits = data_bits_of(t.c_cflag);
  seen.parity = (t.c_cflag & PARENB) == 0 ? Parity::None : (t.c_cflag & PARODD) != 0 ? Parity::Odd : Parity::Even;
  seen.stopBits = (t.c_cflag & CSTOPB) != 0 ? 2 : 1;
  return seen;
}

}  // namespace

ConfigFailure apply_line(int fd, const LineSettings& line, LineSettings* observed) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return ConfigFailure::Apply;
  make_raw_line(line, &t);
  if (tcsetattr(fd, TCSANOW, &t) != 0) return ConfigFailure::Apply;
  if (!set_line_rate(fd, line.rate, &t)) return ConfigFailure::Apply;
  if (!assert_modem_lines(fd, line)) return ConfigFailure::Apply;
  // A setting that did not stick is a failure now rather than a mystery later.
  termios readBack{};
  std::uint32_t rate = 0;
  if (tcgetattr(fd, &readBack) != 0 || !rate_in_force(fd, &rate)) return ConfigFailure::Apply;
  if (line_matches(line, readBack) && rate == line.rate) return ConfigFailure::None;
  *observed = observed_line(readBack, rate, line);
  return ConfigFailure::Mismatch;
}

}  // namespace platform
