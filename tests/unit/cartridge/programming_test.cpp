#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "cartridge/geometry.h"
#include "fake_platform.h"
#include "cartridge/programming.h"
#include "recorded_events.h"
#include "board/protocol.h"
#include "platform/os.h"
#include "temp_dir.h"

namespace {


class ProgramTest : public test::BoardFixture {
 protected:
  // A powered board whose chip has just been erased.
  sim::Board& erased_board() { return connect_powered(std::vector<std::uint8_t>(cart::kFlashSize, 0xFF)); }
  test::RecordedEvents events_;

  std::FILE* image_file(const std::vector<std::uint8_t>& image) {
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    if (!image.empty()) std::fwrite(image.data(), 1, image.size(), file);
    std::rewind(file);
    return file;
  }
};

std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> image(size);
  for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
  // Some 0x00 and 0xFF bytes of its own, which must land as they are.
  if (size > 10) image[3] = 0x00, image[size - 1] = 0xFF, image[size / 2] = 0x00;
  return image;
}

struct SizeCase {
  std::size_t size;
  int banks;
};

const SizeCase kSizes[] = {
    {0, 0}, {1, 1}, {64, 1}, {65536, 1}, {65537, 2}, {96 * 1024, 2}, {1024 * 1024, 16}, {8 * 1024 * 1024, 128},
};

TEST_F(ProgramTest, WritesTheImageIntoTheTopBanksInWholeBanksOfFrames) {
  for (const SizeCase& c : kSizes) {
    SCOPED_TRACE(testing::Message() << "size " << c.size);
    fake::reset();
    sim::Board& board = erased_board();
    std::vector<std::uint8_t> image = pattern(c.size);
    std::FILE* file = image_file(image);
    events_ = {};
    EXPECT_TRUE(is_done(ws_program_rom(link_, file, static_cast<std::uint32_t>(c.size), &events_)));
    std::fclose(file);

    EXPECT_EQ(events_.lines, std::vector<std::string>{"writing " + std::to_string(c.banks * 1024)});
    EXPECT_EQ(events_.frames, static_cast<std::uint32_t>(c.banks) * 1024);
    EXPECT_EQ(events_.lastWritten, static_cast<std::uint32_t>(c.banks) * 65536);
    EXPECT_EQ(image_banks(c.size), static_cast<std::uint32_t>(c.banks));
    EXPECT_EQ(board.snapshot().frames, static_cast<std::uint64_t>(c.banks) * 1024);

    // The bank register goes to 0 first, then to every bank of the image in rising order, each
    // followed by the address of the window's start.
    std::vector<std::vector<std::uint8_t>> selects = test::units_starting(board, 0x82);
    ASSERT_EQ(selects.size(), static_cast<std::size_t>(c.banks) + 1);
    EXPECT_EQ(selects[0], (std::vector<std::uint8_t>{0x82, 2, 0}));
    for (int i = 0; i < c.banks; ++i) {
      EXPECT_EQ(selects[static_cast<std::size_t>(i) + 1][2], 128 - c.banks + i);
    }
    EXPECT_EQ(test::units_starting(board, 'A').size(), static_cast<std::size_t>(c.banks));

    std::vector<std::uint8_t> flash = board.flash();
    std::size_t start = static_cast<std::size_t>(128 - c.banks) * 0x10000;
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin() + static_cast<std::ptrdiff_t>(start)));
    for (std::size_t i = 0; i < flash.size(); ++i) {
      if (i >= start && i < start + c.size) continue;
      ASSERT_EQ(flash[i], 0xFF) << "at " << i;
    }
    EXPECT_TRUE(board.snapshot().errors.empty());
  }
}

TEST_F(ProgramTest, EveryFrameIsOneWriteOfSixtyFiveBytesAcknowledgedBeforeTheNext) {
  erased_board();
  std::vector<std::uint8_t> image = pattern(1000);
  std::FILE* file = image_file(image);
  ws_program_rom(link_, file, 1000, &events_);
  std::fclose(file);
  std::size_t frames = 0;
  for (const std::vector<std::uint8_t>& write : fake::writes(test::kBoardPort)) {
    if (write[0] != 0x86) continue;
    ++frames;
    EXPECT_EQ(write.size(), 65u);
  }
  EXPECT_EQ(frames, 1024u);
}

// The board acknowledges one frame twice and takes a while to program each frame; the line carries
// each write at its rate. A stray '1' that counts for the next frame sends the one after to a
// board still programming.
struct DoubledAck {
  std::uint64_t frame;
  std::uint64_t programUs;
  std::uint64_t gapUs;  // from the first '1' to the second
  std::uint64_t nextExtraUs = 0;  // how much longer than the others the frame after takes
};

[[maybe_unused]] void PrintTo(const DoubledAck& c, std::ostream* out) { *out << "frame " << c.frame << ", " << c.programUs << " us a frame, " << c.gapUs << " us apart"; }

class StrayAcknowledgeTest : public ProgramTest, public testing::WithParamInterface<DoubledAck> {};

TEST_P(StrayAcknowledgeTest, CountsForNoOtherFrame) {
  sim::BoardConfig config;
  config.startPowered = true;
  config.faults.doubleAckAtFrame = GetParam().frame;
  config.faults.doubledAckGapUs = GetParam().gapUs;
  config.line.programTimeUs = GetParam().programUs;
  config.faults.slowFrame = GetParam().frame + 1;
  config.faults.slowFrameExtraUs = GetParam().nextExtraUs;
  sim::Board& board = connect(config);
  fake::carry_writes_at_line_rate(test::kBoardPort);
  board.set_flash(std::vector<std::uint8_t>(cart::kFlashSize, 0xFF));
  std::vector<std::uint8_t> image = pattern(2 * cart::kBankSize);
  std::FILE* file = image_file(image);
  CartridgeResult outcome{};
  outcome = ws_program_rom(link_, file, static_cast<std::uint32_t>(image.size()), &events_);
  std::fclose(file);
  EXPECT_TRUE(is_done(outcome));
  EXPECT_EQ(board.snapshot().frames, 2048u);
  std::vector<std::string> errors = board.snapshot().errors;
  EXPECT_TRUE(errors.empty()) << errors.size() << " errors, the first: " << errors.front();
  std::vector<std::uint8_t> flash = board.flash();
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.end() - static_cast<std::ptrdiff_t>(image.size())));
}

// The second '1' a few microseconds behind the first reaches the tool before or just after the
// next frame; one a millisecond behind comes while the next frame is being programmed, and is held
// even when that frame takes the board longer than any before it.
INSTANTIATE_TEST_SUITE_P(Frames, StrayAcknowledgeTest,
                         testing::Values(DoubledAck{1, 2000, 5}, DoubledAck{3, 2000, 5}, DoubledAck{1024, 2000, 5},
                                         DoubledAck{1025, 2000, 5}, DoubledAck{2047, 2000, 5},
                                         DoubledAck{2, 20000, 1000}, DoubledAck{700, 20000, 1000},
                                         DoubledAck{1025, 20000, 1000}, DoubledAck{3, 2000, 1000},
                                         DoubledAck{5, 4000, 1000, 5000}, DoubledAck{700, 4000, 1000, 30000}),
                         [](const testing::TestParamInfo<DoubledAck>& info) {
                           return "Frame" + std::to_string(info.param.frame) + "Programmed" +
                                  std::to_string(info.param.programUs) + "usSecondAfter" +
                                  std::to_string(info.param.gapUs) + "us" +
                                  (info.param.nextExtraUs != 0 ? "NextSlowerBy" + std::to_string(info.param.nextExtraUs) + "us" : "");
                         });

// A link with no line beneath it has each acknowledge waiting as soon as the frame is written. The
// first is held for a short wait and then counted; after that the link is known, and no frame
// waits more than its own acknowledge.
TEST_F(ProgramTest, ALinkThatAnswersAtOnceLosesNoAcknowledgeAndWaitsOnce) {
  sim::Board& board = erased_board();
  std::vector<std::uint8_t> image = pattern(cart::kBankSize);
  std::FILE* file = image_file(image);
  std::uint64_t start = fake::now_us();
  CartridgeResult outcome{};
  outcome = ws_program_rom(link_, file, static_cast<std::uint32_t>(image.size()), &events_);
  std::fclose(file);
  EXPECT_TRUE(is_done(outcome));
  EXPECT_EQ(board.snapshot().frames, 1024u);
  EXPECT_TRUE(board.snapshot().errors.empty());
  std::uint64_t pausesUs = 0;
  for (const fake::Event& event : fake::events()) {
    if (event.kind == fake::Event::Kind::Sleep && event.timeUs >= start) pausesUs += event.durationUs;
  }
  std::uint64_t waitedUs = fake::now_us() - start - pausesUs;
  EXPECT_GE(waitedUs, 50000u) << "the first acknowledge is held for its short wait";
  EXPECT_LT(waitedUs, 60000u) << "and no other is";
}

TEST_F(ProgramTest, TheLastBankCostsFifteenMillisecondsOfPausesBesidesTheFrames) {
  erased_board();
  std::FILE* file = image_file(pattern(10));
  std::uint64_t start = fake::now_us();
  ws_program_rom(link_, file, 10, &events_);
  std::fclose(file);
  std::uint64_t paused = 0;
  for (const fake::Event& event : fake::events()) {
    if (event.kind == fake::Event::Kind::Sleep && event.timeUs >= start) paused += event.durationUs;
  }
  // 5 ms after the first bank select and 250 ms after it, then 5 + 5 + 5 for the one bank.
  EXPECT_EQ(paused, 5000u + 250000u + 15000u);
}

TEST_F(ProgramTest, AFileThatCannotBeReadStopsTheRunWithoutReportingSuccess) {
  sim::Board& board = erased_board();
  test::TempDir dir;
  std::FILE* unreadable = std::fopen(dir.file("rom").c_str(), "w");  // reads fail on it
  ASSERT_NE(unreadable, nullptr);
  CartridgeResult outcome;
  outcome = ws_program_rom(link_, unreadable, 100, &events_);
  std::fclose(unreadable);
  EXPECT_EQ(outcome.end, CartridgeEnd::RomUnreadable);
  EXPECT_FALSE(outcome.portGone);
  // Where the runtime reports the error at once no frame goes out; the Windows runtime reports it
  // as an early end of the file, after which one frame of 0xFF bytes (which programs nothing)
  // has gone out.
  EXPECT_LE(board.snapshot().frames, platform::kWindows ? 1u : 0u);
}

// 100 bytes where 70000 were measured: the first frame is whole, the second comes up short and
// is the last one sent.
TEST_F(ProgramTest, AFileShorterThanItsSizeStopsAfterTheFrameThatCameUpShort) {
  sim::Board& board = erased_board();
  std::FILE* file = image_file(pattern(100));
  CartridgeResult outcome;
  outcome = ws_program_rom(link_, file, 70000, &events_);
  std::fclose(file);
  EXPECT_EQ(outcome.end, CartridgeEnd::RomUnreadable);
  EXPECT_EQ(events_.frames, 1u) << "the frame that came up short is not told as written";
  EXPECT_EQ(board.snapshot().frames, 2u);
}

TEST_F(ProgramTest, AMissingAcknowledgeEndsTheRunWithItsMessage) {
  struct Case {
    bool unplug;
    bool wentAway;
  };
  for (const Case& c : {Case{false, false}, Case{true, true}}) {
    fake::reset();
    sim::BoardConfig config;
    config.startPowered = true;
    config.faults.acksStopAtFrame = 5;
    connect(config);
    if (c.unplug) fake::unplug(test::kBoardPort);
    std::FILE* file = image_file(pattern(1000));
    CartridgeResult outcome;
    outcome = ws_program_rom(link_, file, 1000, &events_);
    std::fclose(file);
    EXPECT_EQ(outcome.end, CartridgeEnd::NotAcknowledged);
    EXPECT_EQ(outcome.portGone, c.wentAway);
  }
}

// Acknowledges held by an adapter's latency timer are told once, with what the rest costs at
// that pace; a board that is only slow to program, or too few frames for a verdict, are not.
TEST_F(ProgramTest, AcknowledgesAtALatencyTimersPaceAreToldOnce) {
  struct Case {
    const char* what;
    std::uint64_t latencyUs;
    std::uint64_t programUs;
    std::uint32_t size;
    bool told;
  };
  const Case cases[] = {
      {"a 16 ms timer", 16000, 2000, 64 * 1024, true},
      {"a 16 ms timer over 255 frames", 16000, 2000, 255 * 64, false},
      {"no timer, 2 ms programming", 0, 2000, 64 * 1024, false},
      {"no timer, a board steady at 6 ms", 0, 6000, 64 * 1024, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake::reset();
    sim::BoardConfig config;
    config.startPowered = true;
    config.line.latencyTimerUs = c.latencyUs;
    config.line.programTimeUs = c.programUs;
    sim::Board& board = connect(config);
    board.set_flash(std::vector<std::uint8_t>(cart::kFlashSize, 0xFF));
    std::vector<std::uint8_t> image = pattern(c.size);
    std::FILE* file = image_file(image);
    events_ = {};
    // After an erase, the padding's frames are not sent: the frames are the image's own.
    WritePlan plan;
    plan.skipErasedFrames = true;
    CartridgeResult outcome = ws_program_rom(link_, file, c.size, &events_, plan);
    std::fclose(file);
    ASSERT_EQ(outcome.end, CartridgeEnd::Done);
    ASSERT_EQ(events_.frames, c.size / 64);
    ASSERT_EQ(events_.count("held answers"), c.told ? 1u : 0u);
    if (!c.told) continue;
    const std::string& line = *std::find_if(events_.lines.begin(), events_.lines.end(), [](const std::string& l) {
      return l.rfind("held answers", 0) == 0;
    });
    const int median = std::stoi(line.substr(line.rfind(' ') + 1));
    EXPECT_GE(median, 12);
    EXPECT_LE(median, 16);
    // Told at the 256th frame: the rest are 768 frames of about 16 ms.
    EXPECT_GE(events_.heldRestUs, 768u * 12000);
    EXPECT_LE(events_.heldRestUs, 768u * 17000);
  }
}

}  // namespace
