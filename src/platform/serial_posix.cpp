// Serial devices on POSIX systems, through termios.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "clock.h"
#include "serial.h"
#include "serial_line_posix.h"
#ifdef __linux__
#include "custom_baud_linux.h"
#include "low_latency_linux.h"
#endif

namespace platform {
namespace {

// The board is a USB device: it shows up as a USB serial adapter or as a CDC ACM device. The
// built-in ports /dev/ttyS* are left out on purpose: one of them is often the serial console,
// and a probe would write to it and change its rate.
constexpr const char* kBuiltInPorts[kPortCount] = {
    "/dev/ttyUSB0",  "/dev/ttyUSB1",  "/dev/ttyUSB2",  "/dev/ttyUSB3",  "/dev/ttyUSB4",
    "/dev/ttyUSB5",  "/dev/ttyUSB6",  "/dev/ttyUSB7",  "/dev/ttyUSB8",  "/dev/ttyUSB9",
    "/dev/ttyUSB10", "/dev/ttyUSB11", "/dev/ttyUSB12", "/dev/ttyUSB13", "/dev/ttyUSB14",
    "/dev/ttyACM0",  "/dev/ttyACM1",  "/dev/ttyACM2",  "/dev/ttyACM3",  "/dev/ttyACM4",
    "/dev/ttyACM5",  "/dev/ttyACM6",  "/dev/ttyACM7",  "/dev/ttyACM8",  "/dev/ttyACM9",
    "/dev/ttyACM10", "/dev/ttyACM11", "/dev/ttyACM12", "/dev/ttyACM13", "/dev/ttyACM14",
};

// Overrides the table: entry i becomes $KORVANE_PORT_DIR/COM<i+1>.
constexpr const char* kPortDirVariable = "KORVANE_PORT_DIR";

// How long a write may make no progress before the device counts as gone.
constexpr int kWriteStallMs = 2000;

OpenFailure open_failure_from(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
    case ELOOP:
      return OpenFailure::NotFound;
    case EACCES:
    case EPERM:
      return OpenFailure::Permission;
    case EBUSY:
      return OpenFailure::Busy;
    case EISDIR:
      return OpenFailure::NotAPort;
    default:
      return OpenFailure::Other;
  }
}

int fd_of(PortHandle port) { return static_cast<int>(port); }

// The descriptors whose device has gone. A descriptor number comes back with the next open, so
// closing one clears its mark.
constexpr int kMostTrackedFds = 1024;
bool goneFds[kMostTrackedFds];

void mark_gone(PortHandle port) {
  int fd = fd_of(port);
  if (fd >= 0 && fd < kMostTrackedFds) goneFds[fd] = true;
}

bool vanished_device_error(int error) { return error == EIO || error == ENXIO || error == ENODEV; }

// The ports the tool has opened, each with the line settings its device had before the tool
// changed them. A port closed to be opened again at once (at another rate) keeps its entry, by
// its device, so that the settings given back at last are the device's own, not the tool's.
struct OpenPort {
  int fd = -1;  // -1: closed, or a free entry
  bool used = false;
  dev_t device = 0;
  bool saved = false;
  bool latencyLowered = false;
  termios before{};
};
OpenPort openPorts[kPortCount * 2];

dev_t device_of(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 ? status.st_rdev : 0;
}

void track_open(int fd) {
  const dev_t device = device_of(fd);
  for (OpenPort& entry : openPorts) {
    if (!entry.used || entry.fd >= 0 || entry.device != device) continue;
    entry.fd = fd;
    return;
  }
  for (OpenPort& entry : openPorts) {
    if (entry.used) continue;
    entry.used = true;
    entry.fd = fd;
    entry.device = device;
    entry.saved = tcgetattr(fd, &entry.before) == 0;
    return;
  }
}

// Closed: the entry is kept for the device's next open, or forgotten once its settings went back.
void untrack(int fd, bool forget) {
  for (OpenPort& entry : openPorts) {
    if (entry.fd != fd) continue;
    if (forget) {
      entry = OpenPort{};
    } else {
      entry.fd = -1;
      entry.latencyLowered = false;
    }
  }
}

void close_port(PortHandle port, bool give_back) {
  if (port == kNoPort) return;
  const int fd = fd_of(port);
  for (const OpenPort& entry : openPorts) {
    if (give_back && entry.fd == fd && entry.saved) tcsetattr(fd, TCSANOW, &entry.before);
  }
  // The exclusive flag outlives this descriptor on the device; left set, it would refuse the
  // tool's own reopen at another rate.
  ioctl(fd, TIOCNXCL);
  if (fd >= 0 && fd < kMostTrackedFds) goneFds[fd] = false;
  untrack(fd, give_back);
  ::close(fd);
}

bool same_device(const struct stat& a, const struct stat& b) {
  return S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
}

// A device that is the tool's own console: probing it would write to the user's terminal and
// change its settings.
bool is_own_terminal(int fd) {
  struct stat device {};
  if (fstat(fd, &device) != 0) return false;
  for (int standard = 0; standard <= 2; ++standard) {
    struct stat other {};
    if (fstat(standard, &other) == 0 && same_device(device, other)) return true;
  }
  int controlling = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (controlling < 0) return false;
  struct stat other {};
  bool same = fstat(controlling, &other) == 0 && same_device(device, other);
  ::close(controlling);
  return same;
}

// KORVANE_PORT=COMn, for n from 1 to 30, is the table's COMn; with KORVANE_PORT_DIR set, COMn is
// $KORVANE_PORT_DIR/COMn for any n. Anything else is a device path.
bool named_port_name(const char* named, char* out, std::size_t capacity) {
  if (named == nullptr) return false;
  int number = 0;
  char rest = 0;
  bool comName = std::sscanf(named, "COM%d%c", &number, &rest) == 1 && number >= 1;
  if (comName && number <= kPortCount) return port_device_name(number - 1, nullptr, out, capacity);
  const char* dir = std::getenv(kPortDirVariable);
  int length = comName && dir != nullptr ? std::snprintf(out, capacity, "%s/COM%d", dir, number)
                                         : std::snprintf(out, capacity, "%s", named);
  return length > 0 && static_cast<std::size_t>(length) < capacity;
}

// A device this program has open already refuses a second open as one in use elsewhere does:
// told apart, the refusal blames nobody.
bool held_here(const char* device) {
  struct stat wanted {};
  if (stat(device, &wanted) != 0) return false;
  for (const OpenPort& entry : openPorts) {
    struct stat open {};
    if (entry.fd >= 0 && fstat(entry.fd, &open) == 0 && same_device(wanted, open)) return true;
  }
  return false;
}

OpenFailure refusal_of(const char* device, OpenFailure why) {
  return why == OpenFailure::Busy && held_here(device) ? OpenFailure::HeldHere : why;
}

}  // namespace

bool port_device_name(int index, const char* named, char* out, std::size_t capacity) {
  if (index == kNamedPortIndex) return named_port_name(named, out, capacity);
  if (index < 0 || index >= kPortCount) return false;
  const char* dir = std::getenv(kPortDirVariable);
  int length = dir != nullptr ? std::snprintf(out, capacity, "%s/COM%d", dir, index + 1)
                              : std::snprintf(out, capacity, "%s", kBuiltInPorts[index]);
  return length > 0 && static_cast<std::size_t>(length) < capacity;
}

PortHandle serial_open(const char* device, OpenFailure* why) {
  int fd = ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *why = refusal_of(device, open_failure_from(errno));
    return kNoPort;
  }
  struct stat status {};
  if (fstat(fd, &status) == 0 && !S_ISCHR(status.st_mode)) {
    ::close(fd);
    *why = OpenFailure::NotAPort;
    return kNoPort;
  }
  if (is_own_terminal(fd)) {
    ::close(fd);
    *why = OpenFailure::OwnTerminal;
    return kNoPort;
  }
  // TIOCEXCL refuses later opens by other users but not by root, so a lock guards the port too.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    *why = refusal_of(device, OpenFailure::Busy);
    return kNoPort;
  }
  ioctl(fd, TIOCEXCL);
  track_open(fd);
  if (fd < kMostTrackedFds) goneFds[fd] = false;
  *why = OpenFailure::None;
  return fd;
}

ConfigFailure serial_configure(PortHandle port, const LineSettings& line, LineSettings* observed) {
  int fd = fd_of(port);
  ConfigFailure applied = apply_line(fd, line, observed);
  if (applied != ConfigFailure::None) return applied;
#ifdef __linux__
  // Where the driver does not take it, the port works as it is, only slower on some adapters.
  const bool lowered = linux_latency::request_low_latency(fd);
  for (OpenPort& entry : openPorts) {
    if (entry.fd == fd) entry.latencyLowered = lowered;
  }
#endif
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return ConfigFailure::Timeouts;
  return ConfigFailure::None;
}

int serial_read(PortHandle port, std::uint8_t* buffer, int size) {
  if (port == kNoPort || size <= 0) return 0;
  ssize_t n;
  do {
    n = ::read(fd_of(port), buffer, static_cast<std::size_t>(size));
  } while (n < 0 && errno == EINTR);
  if (n < 0 && vanished_device_error(errno)) mark_gone(port);
  return n > 0 ? static_cast<int>(n) : 0;
}

int serial_write(PortHandle port, const std::uint8_t* buffer, int size) {
  if (port == kNoPort || size < 0) return -1;
  int fd = fd_of(port);
  int written = 0;
  while (written < size) {
    ssize_t n = ::write(fd, buffer + written, static_cast<std::size_t>(size - written));
    if (n > 0) {
      written += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && vanished_device_error(errno)) mark_gone(port);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    pollfd waiting{fd, POLLOUT, 0};
    int ready = poll(&waiting, 1, kWriteStallMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready > 0 && (waiting.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) mark_gone(port);
    if (ready <= 0 || (waiting.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return -1;
  }
  return written;
}

void serial_drain(PortHandle port) {
  if (port == kNoPort) return;
  while (tcdrain(fd_of(port)) != 0 && errno == EINTR) {
  }
}

void serial_discard_input(PortHandle port) {
  if (port != kNoPort) tcflush(fd_of(port), TCIFLUSH);
}

void serial_close(PortHandle port) { close_port(port, false); }

void serial_give_back(PortHandle port) { close_port(port, true); }

void serial_release_all(PortHandle keep) {
  for (OpenPort& entry : openPorts) {
    if (entry.fd < 0) continue;
    if (entry.fd != fd_of(keep) && entry.saved) tcsetattr(entry.fd, TCSANOW, &entry.before);
    ioctl(entry.fd, TIOCNXCL);
  }
}

bool serial_gone(PortHandle port) {
  int fd = fd_of(port);
  return port != kNoPort && fd >= 0 && fd < kMostTrackedFds && goneFds[fd];
}

bool serial_latency_lowered(PortHandle port) {
  for (const OpenPort& entry : openPorts) {
    if (entry.fd >= 0 && entry.fd == fd_of(port)) return entry.latencyLowered;
  }
  return false;
}

bool serial_latency_timer_file(const char* device, char* out, std::size_t capacity) {
#ifdef __linux__
  return linux_latency::latency_timer_file(device, out, capacity);
#else
  (void)device;
  (void)out;
  (void)capacity;
  return false;
#endif
}

bool serial_wait_input(PortHandle port, std::uint32_t max_us) {
  if (port == kNoPort) {
    sleep_us(max_us);
    return false;
  }
  pollfd waiting{fd_of(port), POLLIN, 0};
  timespec limit{static_cast<time_t>(max_us / 1000000), static_cast<long>((max_us % 1000000) * 1000)};
  int ready = ppoll(&waiting, 1, &limit, nullptr);
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return false;
  // A vanished device reports hang-up at once, every time: it is marked gone, and the slice is
  // waited out all the same, so that no caller can spin on it.
  if ((waiting.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    mark_gone(port);
    sleep_us(max_us);
    return false;
  }
  return (waiting.revents & POLLIN) != 0;
}

}  // namespace platform
