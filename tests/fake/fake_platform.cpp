/*
 * Implements the platform serial-port and timing calls in memory, so that code using them runs
 * against scripted devices and a clock that moves only when told to. A test sets up the device
 * table through the fake functions, runs code that calls the platform functions, then inspects the
 * event log and the clock. Both sides share that table, the log and the clock, so reset() is
 * needed between tests to stop one leaking into the next. Waits, sleeps and paced writes advance
 * the clock; reads, opens and closes leave it alone.
 */
#include "fake_platform.h"
#include "platform/port_list.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

namespace fake {
namespace {

// A handle is this base plus the table index, so index 2 becomes 1002 and a bare index passed by
// mistake is rejected by index_of.
constexpr platform::PortHandle kHandleBase = 1000;

struct Arrival {
  std::uint64_t atUs;
  std::vector<std::uint8_t> bytes;
};

struct Device {
  bool exists = false;
  bool open = false;
  // Borrowed: nothing here deletes it, so the board must outlive its use or be dropped by unplug()
  // or reset().
  sim::Board* board = nullptr;
  // Stays 0 until a configure succeeds; a failed one leaves the earlier rate in place.
  std::uint32_t rate = 0;
  // Only the front entry is ever examined, so chunks must be queued in time order; an earlier one
  // queued behind a later one waits for it.
  std::deque<Arrival> arrivals;
  platform::ConfigFailure configFailure = platform::ConfigFailure::None;
  platform::OpenFailure openFailure = platform::OpenFailure::None;
  bool gone = false;
  bool carriesWrites = false;
  bool latencyLowered = false;
  platform::UsbAdapter usb;
};

Device devices[platform::kPortCount];
std::vector<Event> log;
std::uint64_t clockUs = 0;

int index_of(platform::PortHandle port) {
  if (port < kHandleBase || port >= kHandleBase + platform::kPortCount) return -1;
  return static_cast<int>(port - kHandleBase);
}

// Null covers both an out-of-range handle and a closed port. Reopening a device yields the same
// handle value, so an old copy works again.
Device* open_device(platform::PortHandle port) {
  int index = index_of(port);
  if (index < 0 || !devices[index].open) return nullptr;
  return &devices[index];
}

// Stamps the event with the current clock, so callers that advance time record first and the event
// carries its start time.
void record(Event::Kind kind, int port, std::vector<std::uint8_t> bytes = {}, std::string text = {},
            std::uint64_t duration = 0) {
  log.push_back({kind, port, clockUs, std::move(bytes), std::move(text), duration});
}

// UINT64_MAX means no input is expected. The result can lie in the past when a chunk is already
// due.
std::uint64_t next_input_us(const Device& device) {
  std::uint64_t next = UINT64_MAX;
  if (!device.arrivals.empty()) next = device.arrivals.front().atUs;
  if (device.board != nullptr) next = std::min(next, device.board->next_output_due());
  return next;
}

}  // namespace

void reset() {
  for (Device& device : devices) device = Device{};
  log.clear();
  clockUs = 0;
}

void add_board(int index, sim::Board* board) {
  devices[index].exists = true;
  devices[index].board = board;
}

void add_device(int index) { devices[index].exists = true; }

void arrive(int index, std::uint64_t at_us, std::vector<std::uint8_t> bytes) {
  if (bytes.empty()) return;  // nothing arrives
  devices[index].arrivals.push_back({at_us, std::move(bytes)});
}

// serial_open tests this refusal before existence, and the listing includes such a port, so
// add_device is not needed first.
void refuse_open(int index, platform::OpenFailure why) { devices[index].openFailure = why; }

void fail_configure(int index, platform::ConfigFailure failure) { devices[index].configFailure = failure; }

void carry_writes_at_line_rate(int index) { devices[index].carriesWrites = true; }

void take_low_latency(int index) { devices[index].latencyLowered = true; }

void set_usb(int index, const platform::UsbAdapter& usb) { devices[index].usb = usb; }

// Leaves the open flag set, so the handle still resolves: serial_gone reports true, reads return 0
// and writes return -1.
void unplug(int index) {
  devices[index].gone = true;
  devices[index].board = nullptr;
  devices[index].arrivals.clear();
}

std::uint64_t now_us() { return clockUs; }
// Refers to the live log, so later platform calls can invalidate iterators and element references
// taken from it.
const std::vector<Event>& events() { return log; }

std::vector<std::uint8_t> written(int index) {
  std::vector<std::uint8_t> all;
  for (const Event& event : log) {
    if (event.kind == Event::Kind::Write && event.port == index) all.insert(all.end(), event.bytes.begin(), event.bytes.end());
  }
  return all;
}

// Keeps the boundaries between write calls, which written() joins away.
std::vector<std::vector<std::uint8_t>> writes(int index) {
  std::vector<std::vector<std::uint8_t>> all;
  for (const Event& event : log) {
    if (event.kind == Event::Kind::Write && event.port == index) all.push_back(event.bytes);
  }
  return all;
}

bool is_open(int index) { return devices[index].open; }

}  // namespace fake

namespace fake {

std::string settings_text(const platform::LineSettings& line) {
  const char parity = line.parity == platform::Parity::None ? 'n' : line.parity == platform::Parity::Even ? 'e' : 'o';
  char text[64];
  std::snprintf(text, sizeof text, "baud=%u data=%d parity=%c stop=%d dtr=%s rts=%s", line.rate, line.dataBits, parity,
                line.stopBits, line.dtr ? "on" : "off", line.rts ? "on" : "off");
  return text;
}

}  // namespace fake

namespace platform {

// A named port is opened as the user wrote it: "fake/COM3" is the device at index 2.
bool port_device_name(int index, const char* named, char* out, std::size_t capacity) {
  if (index == kNamedPortIndex && named != nullptr) return std::snprintf(out, capacity, "%s", named) > 0;
  if (index < 0 || index >= kPortCount) return false;
  return std::snprintf(out, capacity, "fake/COM%d", index + 1) > 0;
}

PortHandle serial_open(const char* device, OpenFailure* why) {
  int number = 0;
  if (std::sscanf(device, "fake/COM%d", &number) != 1 || number < 1 || number > kPortCount) {
    *why = OpenFailure::NotFound;
    return kNoPort;
  }
  fake::Device& d = fake::devices[number - 1];
  if (d.openFailure != OpenFailure::None) {
    *why = d.openFailure;
    return kNoPort;
  }
  if (!d.exists || d.open) {
    *why = d.exists ? OpenFailure::HeldHere : OpenFailure::NotFound;
    return kNoPort;
  }
  d.open = true;
  fake::record(fake::Event::Kind::Open, number - 1);
  *why = OpenFailure::None;
  return fake::kHandleBase + number - 1;
}

// The attempt is logged before any scripted failure applies, so refused settings also appear in
// the log. The observed settings are filled in only for a mismatch.
ConfigFailure serial_configure(PortHandle port, const LineSettings& line, LineSettings* observed) {
  fake::Device* d = fake::open_device(port);
  if (d == nullptr) return ConfigFailure::Apply;
  fake::record(fake::Event::Kind::Configure, fake::index_of(port), {}, fake::settings_text(line));
  if (d->configFailure == ConfigFailure::Mismatch) *observed = fake::kMismatchedLine;
  if (d->configFailure != ConfigFailure::None) return d->configFailure;
  d->rate = line.rate;
  return ConfigFailure::None;
}

// Hands out at most one chunk per call, and board output only when no chunk is due. A 10-byte
// chunk read with size 4 comes back as 4, 4 and 2 bytes.
int serial_read(PortHandle port, std::uint8_t* buffer, int size) {
  fake::Device* d = fake::open_device(port);
  if (d == nullptr || size <= 0) return 0;
  if (!d->arrivals.empty() && d->arrivals.front().atUs <= fake::clockUs) {
    std::vector<std::uint8_t>& chunk = d->arrivals.front().bytes;
    std::size_t count = std::min(chunk.size(), static_cast<std::size_t>(size));
    std::memcpy(buffer, chunk.data(), count);
    chunk.erase(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(count));
    // A used-up chunk left at the front would hide later chunks and the board's output.
    if (chunk.empty()) d->arrivals.pop_front();
    return static_cast<int>(count);
  }
  if (d->board == nullptr) return 0;
  return static_cast<int>(d->board->take_output(buffer, static_cast<std::size_t>(size), fake::clockUs));
}

int serial_write(PortHandle port, const std::uint8_t* buffer, int size) {
  fake::Device* d = fake::open_device(port);
  if (d == nullptr || size < 0 || d->gone) return -1;
  fake::record(fake::Event::Kind::Write, fake::index_of(port), std::vector<std::uint8_t>(buffer, buffer + size));
  // Charges ten bit times per byte, whatever the line settings: 96 bytes at 9600 take 100000 us.
  // The zero check avoids dividing by a rate not yet configured. Time advances before the board
  // receives the bytes, so it sees the moment the write finished.
  if (d->carriesWrites && d->rate != 0) fake::clockUs += static_cast<std::uint64_t>(size) * 10u * 1000000u / d->rate;
  if (d->board != nullptr) d->board->receive(buffer, static_cast<std::size_t>(size), d->rate, fake::clockUs);
  return size;
}

void serial_drain(PortHandle port) {
  if (fake::open_device(port) != nullptr) fake::record(fake::Event::Kind::Drain, fake::index_of(port));
}

void serial_discard_input(PortHandle port) {
  fake::Device* d = fake::open_device(port);
  if (d == nullptr) return;
  fake::record(fake::Event::Kind::Discard, fake::index_of(port));
  while (!d->arrivals.empty() && d->arrivals.front().atUs <= fake::clockUs) d->arrivals.pop_front();
  std::uint8_t sink[256];
  if (d->board != nullptr) {
    // One call fills at most the sink, so this repeats until nothing due remains; output due later
    // is kept.
    while (d->board->take_output(sink, sizeof sink, fake::clockUs) > 0) {
    }
  }
}

void serial_release_all(PortHandle) {}

bool serial_gone(PortHandle port) {
  fake::Device* d = fake::open_device(port);
  return d != nullptr && d->gone;
}

int list_serial_ports(ListedPort* ports, int capacity) {
  int count = 0;
  for (int index = 0; index < kPortCount; ++index) {
    if (!fake::devices[index].exists && fake::devices[index].openFailure == OpenFailure::None) continue;
    // Counting goes on past the capacity while filling stops: three ports with room for two fill
    // two entries and return 3.
    if (count++ >= capacity) continue;
    ListedPort& port = ports[count - 1];
    port = ListedPort{};
    std::snprintf(port.name, sizeof port.name, "COM%d", index + 1);
    std::snprintf(port.device, sizeof port.device, "fake/COM%d", index + 1);
    port.usb = fake::devices[index].usb;
  }
  return count;
}

bool serial_latency_lowered(PortHandle port) {
  fake::Device* d = fake::open_device(port);
  return d != nullptr && d->latencyLowered;
}

bool serial_latency_timer_file(const char* device, char* out, std::size_t capacity) {
  // snprintf returns the length it needed, so a value equal to the capacity already means the path
  // was cut short.
  int length = std::snprintf(out, capacity, "%s/latency_timer", device);
  return length > 0 && static_cast<std::size_t>(length) < capacity;
}

// A second close finds no open device and logs nothing.
void serial_close(PortHandle port) {
  fake::Device* d = fake::open_device(port);
  if (d == nullptr) return;
  fake::record(fake::Event::Kind::Close, fake::index_of(port));
  d->open = false;
}

void serial_give_back(PortHandle port) { serial_close(port); }

// Jumps straight to the next input if it falls within the wait, else uses up the whole wait. From
// 500 with a limit of 200, input at 650 gives true at 650; input at 800 gives false at 700. An
// invalid handle also waits in full.
bool serial_wait_input(PortHandle port, std::uint32_t max_us) {
  fake::Device* d = fake::open_device(port);
  std::uint64_t next = d != nullptr ? fake::next_input_us(*d) : UINT64_MAX;
  if (next <= fake::clockUs + max_us) {
    // Input already overdue must not turn the clock back.
    fake::clockUs = std::max(fake::clockUs, next);
    return true;
  }
  fake::clockUs += max_us;
  return false;
}

void sleep_ms(std::uint16_t ms) {
  // Port -1 marks an event that belongs to no device, which keeps sleeps out of per-port queries.
  fake::record(fake::Event::Kind::Sleep, -1, {}, {}, static_cast<std::uint64_t>(ms) * 1000);
  fake::clockUs += static_cast<std::uint64_t>(ms) * 1000;
}

void sleep_us(std::uint64_t us) {
  fake::record(fake::Event::Kind::Sleep, -1, {}, {}, us);
  fake::clockUs += us;
}

std::uint64_t monotonic_us() { return fake::clockUs; }

}  // namespace platform
