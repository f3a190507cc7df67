#include "serial/trace.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/os.h"

namespace {

constexpr std::size_t kBufferBytes = 1 << 16;
// A line's fixed part: the time, the rate and the longest word, with their spaces.
constexpr std::size_t kLineHead = 20 + 1 + 10 + 1 + 10;
constexpr std::size_t kBytesPerLine = 256;  // a longer exchange goes on in the next line

char buffer[kBufferBytes];
// Bytes of whole lines in the buffer: the handler writes out only these.
std::atomic<std::size_t> used{0};
std::atomic<bool> busy{false};
std::atomic<platform::LogFile> file{platform::kNoLogFile};
std::uint64_t startUs = 0;
// Whether any exchange was traced, and whether every write out went through.
std::atomic<bool> exchanged{false};
std::atomic<bool> writeFailed{false};

std::size_t put_decimal(char* out, std::uint64_t value) {
  char digits[20];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (std::size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  return n;
}

std::size_t put_text(char* out, const char* text) {
  std::size_t n = 0;
  for (; text[n] != '\0'; ++n) out[n] = text[n];
  return n;
}

void write_out(std::size_t count) {
  if (!platform::write_log_file(file, buffer, count)) writeFailed.store(true);
  used.store(0);
}

// One line at the end of the buffer, made whole before it counts.
void append_line(std::uint64_t time_us, const char* what, std::uint32_t rate, const std::uint8_t* bytes, int count) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::size_t room = kLineHead + 3 * kBytesPerLine + 1;
  if (kBufferBytes - used.load() < room) write_out(used.load());
  char* out = buffer + used.load();
  std::size_t n = put_decimal(out, time_us);
  out[n++] = ' ';
  n += put_decimal(out + n, rate);
  out[n++] = ' ';
  n += put_text(out + n, what);
  for (int i = 0; i < count; ++i) {
    out[n++] = ' ';
    out[n++] = kHex[bytes[i] >> 4];
    out[n++] = kHex[bytes[i] & 0x0F];
  }
  out[n++] = '\n';
  used.store(used.load() + n);
}

}  // namespace

bool trace_begin(const char* path) {
  file = platform::open_log_file(path);
  startUs = platform::monotonic_us();
  exchanged.store(false);
  writeFailed.store(false);
  used.store(put_text(buffer, kTraceFirstLine));
  return file != platform::kNoLogFile;
}

void trace_exchange(const char* what, std::uint32_t rate, const std::uint8_t* bytes, int count) {
  if (file == platform::kNoLogFile) return;
  // On Windows the interrupt handler has a thread of its own and waits for the line under way;
  // a POSIX handler runs in place of the interrupted code, which never goes on after it.
  while (busy.exchange(true)) {
    if (!platform::kInterruptHasItsOwnThread) break;
  }
  exchanged.store(true);
  std::uint64_t time = platform::monotonic_us() - startUs;
  int done = 0;
  do {
    int part = count - done < static_cast<int>(kBytesPerLine) ? count - done : static_cast<int>(kBytesPerLine);
    append_line(time, what, rate, bytes + done, part);
    done += part;
  } while (done < count);
  busy.store(false);
}

TraceEnd trace_end() {
  platform::LogFile ending = file.exchange(platform::kNoLogFile);
  if (ending == platform::kNoLogFile) return TraceEnd::None;
  if (!exchanged.load()) {
    platform::drop_log_file(ending);
    return TraceEnd::Empty;
  }
  if (!platform::write_log_file(ending, buffer, used.load())) writeFailed.store(true);
  used.store(0);
  if (writeFailed.load()) {
    platform::drop_log_file(ending);
    return TraceEnd::Unwritten;
  }
  return platform::close_log_file(ending) ? TraceEnd::Written : TraceEnd::Unwritten;
}

bool is_a_trace(const char* path) {
  std::FILE* earlier = platform::open_regular_file(path, "rb");
  if (earlier == nullptr) return false;
  char head[sizeof kTraceFirstLine] = {};
  const std::size_t length = sizeof kTraceFirstLine - 1;
  bool trace = std::fread(head, 1, length, earlier) == length && std::memcmp(head, kTraceFirstLine, length) == 0;
  std::fclose(earlier);
  return trace;
}
