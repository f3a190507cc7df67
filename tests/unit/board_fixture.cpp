/*
 * Gives each test a known starting state, a link to a virtual or scripted board, and readable
 * forms of the traffic that went over it. SetUp has to run before a connect or an open, because it
 * resets the fake platform and replaces link_. The report functions serve death tests, whose
 * process ends before the test could look at the traffic itself.
 */
#include "board_fixture.h"

#include <cstdlib>

#ifdef _WIN32
#include <io.h>
#define dup2 _dup2
constexpr const char* kNullDevice = "NUL";
#else
#include <unistd.h>
constexpr const char* kNullDevice = "/dev/null";
#endif

#include "board/interrupt_guard.h"
#include "board/leds.h"
#include "board/protocol.h"
#include "serial/rs232.h"

namespace test {

using fake::Event;

void BoardFixture::SetUp() {
  fake::reset();
  ASSERT_NE(std::freopen(kNullDevice, "r", stdin), nullptr);
  reset_interrupt_guard();
  link_ = BoardLink{};
}

// May be called again within a test: the port is closed first, and the new board replaces the old
// one, so references from earlier calls become invalid. board_ owns the board and the fake
// platform gets only a pointer to it. The pcb argument overwrites the code in config, so a code
// set there has no effect.
sim::Board& BoardFixture::connect(sim::BoardConfig config, std::uint8_t pcb) {
  RS232_CloseComport(&link_.serial);
  config.identity.pcb = pcb;
  config.line.startRate = protocol::kFastRate;
  board_ = std::make_unique<sim::Board>(config);
  fake::add_board(kBoardPort, board_.get());
  std::string opened =
      printed([this] { EXPECT_EQ(RS232_OpenComport(&link_.serial, kBoardPort, protocol::kFastRate, "8N1"), 0); });
  EXPECT_EQ(opened, "");
  link_.port = kBoardPort;
  link_.pcb = pcb;
  link_.firmware = config.identity.firmware;
  return *board_;
}

sim::Board& BoardFixture::connect_powered(const std::vector<std::uint8_t>& flash) {
  sim::BoardConfig config;
  config.startPowered = true;
  sim::Board& board = connect(config);
  board.set_flash(flash);
  return board;
}

// Sets only the port in link_; a test that needs a board code must set link_.pcb itself. If the
// open fails, the ASSERT leaves this function only, and the calling test goes on.
void BoardFixture::open_scripted_port() {
  fake::add_device(kBoardPort);
  ASSERT_EQ(RS232_OpenComport(&link_.serial, kBoardPort, protocol::kFastRate, "8N1"), 0);
  link_.port = kBoardPort;
}

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

std::string trace() {
  std::string out;
  bool opened = false;
  for (const Event& event : fake::events()) {
    if (event.kind == Event::Kind::Configure) {
      opened = true;
      // Each Configure drops what was gathered so far, so after a second open only the newer
      // traffic is left. Each word starts with a space, the first one too.
      out.clear();
      continue;
    }
    if (!opened) continue;
    char word[16];
    switch (event.kind) {
      case Event::Kind::Write:
        out += " W";
        for (std::uint8_t byte : event.bytes) {
          std::snprintf(word, sizeof word, "%02x", byte);
          out += word;
        }
        break;
      case Event::Kind::Drain: out += " D"; break;
      case Event::Kind::Discard: out += " X"; break;
      case Event::Kind::Sleep:
        // Whole milliseconds only: a pause of 1500 us shows as S1.
        std::snprintf(word, sizeof word, " S%llu", static_cast<unsigned long long>(event.durationUs / 1000));
        out += word;
        break;
      default: break;
    }
  }
  return out;
}

void report_writes_at_exit() {
  std::atexit([] {
    std::fprintf(stderr, "sent: ");
    for (std::uint8_t byte : fake::written(kBoardPort)) std::fprintf(stderr, "%02x", byte);
    std::fprintf(stderr, ".\n");
  });
}

void report_frames_at_exit() {
  // Runs on a normal exit, not on an abort. With nothing written, the text is "frames: 0, then ."
  std::atexit([] {
    std::vector<std::vector<std::uint8_t>> all = fake::writes(kBoardPort);
    std::size_t frames = 0;
    for (const std::vector<std::uint8_t>& write : all) frames += write.front() == protocol::kDataFrame ? 1 : 0;
    std::fprintf(stderr, "frames: %zu, then ", frames);
    if (!all.empty()) {
      for (std::uint8_t byte : all.back()) std::fprintf(stderr, "%02x", byte);
    }
    std::fprintf(stderr, ".\n");
  });
}

void show_stdout_to_death_test() {
  // Text still in the buffer must go out before descriptor 1 is turned into a copy of descriptor
  // 2, or it would land in standard error too.
  std::fflush(stdout);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  dup2(2, 1);
}

}  // namespace test
