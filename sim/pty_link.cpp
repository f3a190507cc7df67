#include "pty_link.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/custom_baud_linux.h"

namespace sim {
namespace {

constexpr int kLongestIdleMs = 20;
constexpr std::size_t kChunk = 4096;
constexpr std::uint64_t kBitsPerByte = 10;  // start bit, 8 data bits, stop bit
// A kernel sleep can overshoot by more than a byte's time on the line: timed waits spin, and
// stretches longer than this sleep first.
constexpr std::uint64_t kSpinUs = 2000;

void wait_until(std::uint64_t deadline_us) {
  std::uint64_t now = now_us();
  if (deadline_us > now + kSpinUs) usleep(static_cast<useconds_t>(deadline_us - now - kSpinUs));
  while (now_us() < deadline_us) {
  }
}

// Writes everything unless the link is stopping; the master is non-blocking, so that a tool
// that reads nothing more cannot hold the link.
bool write_all(int fd, const std::uint8_t* data, std::size_t count, const std::atomic<bool>& stopping) {
  std::size_t done = 0;
  while (done < count && !stopping) {
    ssize_t n = ::write(fd, data + done, count - done);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      pollfd out{fd, POLLOUT, 0};
      poll(&out, 1, kLongestIdleMs);
      continue;
    }
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return done == count;
}

}  // namespace

std::uint64_t now_us() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

PtyLink::PtyLink(Board& board) : board_(board) {}

PtyLink::~PtyLink() {
  stop();
  if (master_ >= 0) ::close(master_);
  if (slaveHold_ >= 0) ::close(slaveHold_);
  if (!linkPath_.empty()) ::unlink(linkPath_.c_str());
}

bool PtyLink::open(const std::string& link_path, bool world_accessible, std::string* error) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    *error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  const char* name = ptsname(master_);
  if (name == nullptr) {
    *error = "cannot name the pseudo-terminal's slave";
    return false;
  }
  slavePath_ = name;
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Held open so that the line keeps its settings, and the master sees no hang-up, while the
  // tool closes and reopens its side.
  slaveHold_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slaveHold_ < 0) {
    *error = std::string("cannot open ") + slavePath_ + ": " + std::strerror(errno);
    return false;
  }
  if (world_accessible && chmod(slavePath_.c_str(), 0666) != 0) {
    *error = std::string("cannot open up ") + slavePath_ + ": " + std::strerror(errno);
    return false;
  }
  ::unlink(link_path.c_str());
  if (symlink(slavePath_.c_str(), link_path.c_str()) != 0) {
    *error = std::string("cannot link ") + link_path + ": " + std::strerror(errno);
    return false;
  }
  linkPath_ = link_path;
  return true;
}

void PtyLink::start() {
  stopping_ = false;
  thread_ = std::thread([this] { run(); });
}

void PtyLink::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

void PtyLink::unplug() { unplugged_ = true; }

void PtyLink::run() {
  while (!stopping_) {
    if (unplugged_ && master_ >= 0) {
      ::close(master_);
      master_ = -1;
      ::close(slaveHold_);
      slaveHold_ = -1;
    }
    if (master_ < 0) {
      usleep(kLongestIdleMs * 1000);
      continue;
    }
    serve_once();
  }
}

std::uint64_t PtyLink::line_time_us(std::size_t bytes) const {
  return lineRate_ == 0 ? 0 : bytes * kBitsPerByte * 1000000 / lineRate_;
}

void PtyLink::serve_once() {
  std::uint64_t due = board_.next_output_due();
  std::uint64_t now = now_us();
  if (due != UINT64_MAX && due > now && due - now < 2000) {
    wait_until(due);  // an answer due within the poll's millisecond granularity
    now = due;
  }
  int timeout = kLongestIdleMs;
  if (due != UINT64_MAX) timeout = due <= now ? 0 : static_cast<int>((due - now + 999) / 1000);
  if (timeout > kLongestIdleMs) timeout = kLongestIdleMs;
  // A board on the line answers at once; the model must add no wake-up time of its own, so it
  // watches the line without sleeping.
  if (modelLine_) timeout = 0;
  pollfd in{master_, POLLIN, 0};
  int ready = poll(&in, 1, timeout);
  if (ready > 0 && (in.revents & POLLIN) != 0) {
    std::uint8_t chunk[kChunk];
    ssize_t n = ::read(master_, chunk, sizeof chunk);
    if (n > 0) receive_chunk(chunk, static_cast<std::size_t>(n));
    if (n < 0 && errno != EAGAIN && errno != EINTR) usleep(1000);
  } else if (ready > 0) {
    usleep(1000);  // a hang-up with no input: nothing to do but wait
  }
  send_due_output();
}

void PtyLink::receive_chunk(const std::uint8_t* chunk, std::size_t count) {
  // On a pseudo-terminal master the termios2 read gives the slave's settings: the rate the tool set.
  std::uint32_t rate = 0;
  lineRate_ = platform::linux_rate::get_rate(master_, &rate) ? rate : 0;
  std::uint64_t now = now_us();
  if (modelLine_) {
    // The bytes reach the board once the line has carried them, one after another.
    std::uint64_t start = now > receiverFreeUs_ ? now : receiverFreeUs_;
    receiverFreeUs_ = start + line_time_us(count);
    wait_until(receiverFreeUs_);
    now = receiverFreeUs_;
  }
  board_.receive(chunk, count, lineRate_, now);
}

void PtyLink::send_due_output() {
  std::uint8_t chunk[kChunk];
  std::uint64_t now = now_us();
  std::size_t count = board_.take_output(chunk, sizeof chunk, now);
  if (count == 0) return;
  if (modelLine_) {
    std::uint64_t start = now > senderFreeUs_ ? now : senderFreeUs_;
    senderFreeUs_ = start + line_time_us(count);
    wait_until(senderFreeUs_);
  }
  write_all(master_, chunk, count, stopping_);
}

}  // namespace sim
