// The pass reader on the virtual board: every block it hands on is the cartridge's own, whatever
// the line did to its first read. A read that did not come exactly whole (short, with a surplus,
// with bytes before it or after it) is read again with every care before the block is handed on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/protocol.h"
#include "board_fixture.h"
#include "board_log.h"
#include "cartridge/geometry.h"
#include "cartridge/pass_reader.h"
#include "fake_platform.h"
#include "recorded_events.h"

namespace {

constexpr std::uint32_t kBank = cart::kBankSize;

// Every block handed on, with the board's count of block reads when it was.
struct Taken {
  std::uint8_t bank;
  std::uint32_t block;
  std::vector<std::uint8_t> data;
  std::size_t readsSoFar;
};

class Recording final : public PassConsumer {
 public:
  explicit Recording(const sim::Board& board) : board_(board) {}
  bool take(PassReader&, std::uint8_t bank, std::uint32_t block,
            const std::uint8_t (&data)[protocol::kBlockLength]) override {
    taken.push_back({bank, block, std::vector<std::uint8_t>(data, data + protocol::kBlockLength),
                     test::count_units(board_, protocol::kBlockRead)});
    return true;
  }
  std::vector<Taken> taken;

 private:
  const sim::Board& board_;
};

// Banks 126 and 127 of a flash whose every block differs from its neighbours.
std::vector<std::uint8_t> patterned_flash() {
  std::vector<std::uint8_t> flash(cart::kFlashSize, 0xFF);
  for (std::uint32_t i = 126 * kBank; i < cart::kFlashSize; ++i) {
    flash[i] = static_cast<std::uint8_t>(i * 13 + i / 64 * 7 + 1);
  }
  return flash;
}

struct StatusCase {
  const char* name;
  sim::BoardFaults faults;
  std::uint64_t faultedRead = 100;  // the pass's 100th read: block 99 of bank 126
};

constexpr std::uint64_t kFaultedRead = 100;
constexpr std::uint64_t kLastRead = 2 * cart::kBlocksPerBank;

std::vector<StatusCase> status_cases() {
  std::vector<StatusCase> cases(6);
  cases[0].name = "short: fewer than 64 bytes";
  cases[0].faults.shortBlockReadAt = kFaultedRead;
  cases[1].name = "surplus: a byte after the 64";
  cases[1].faults.surplusByteAtBlockRead = kFaultedRead;
  cases[2].name = "surplus: the block before's tail first, its own first 64 bytes wrong";
  cases[2].faults.tailBeforeBlockRead = kFaultedRead;
  cases[3].name = "noise before, the tail late: whole but bytes follow";
  cases[3].faults.noiseBeforeBlockRead = kFaultedRead;
  cases[3].faults.lateTailUs = 3000;
  cases[4].name = "every answer split, 62 and 2";
  cases[4].faults.splitAnswerGapUs = 800;
  // The pass's last block has no block after it to show its tail: the quiet after it must.
  cases[5].name = "the last block: noise before, its tail late";
  cases[5].faults.noiseBeforeBlockRead = kLastRead;
  cases[5].faults.lateTailUs = 3000;
  cases[5].faultedRead = kLastRead;
  return cases;
}

class PassReaderTest : public test::BoardFixture {};

TEST_F(PassReaderTest, ABlockNotReadExactlyWholeIsReadAgainBeforeItIsHandedOn) {
  const std::vector<std::uint8_t> flash = patterned_flash();
  for (const StatusCase& c : status_cases()) {
    SCOPED_TRACE(c.name);
    fake::reset();
    sim::BoardConfig config;
    config.startPowered = true;
    config.faults = c.faults;
    sim::Board& board = connect(config);
    board.set_flash(flash);
    const std::size_t readsBefore = test::count_units(board, protocol::kBlockRead);
    Recording recording(board);
    test::RecordedEvents events;
    const PassRange range{126, 128, cart::kBlocksPerBank};
    const PassResult result = PassReader(link_, &events).run(&range, 1, recording);
    ASSERT_EQ(result.end, PassEnd::Done);
    ASSERT_EQ(recording.taken.size(), 2u * cart::kBlocksPerBank) << "each block once";
    for (std::size_t i = 0; i < recording.taken.size(); ++i) {
      const Taken& t = recording.taken[i];
      ASSERT_EQ(t.bank, 126 + i / cart::kBlocksPerBank);
      ASSERT_EQ(t.block, i % cart::kBlocksPerBank);
      const std::size_t at = t.bank * kBank + t.block * protocol::kBlockLength;
      ASSERT_EQ(t.data, std::vector<std::uint8_t>(flash.begin() + at, flash.begin() + at + protocol::kBlockLength))
          << "bank " << int{t.bank} << " block " << t.block << ": the consumer never sees the wrong bytes";
    }
    if (c.faults.splitAnswerGapUs != 0) continue;
    // The faulted block went on only after a read that followed the faulted one.
    const Taken& faulted = recording.taken[c.faultedRead - 1];
    EXPECT_GT(faulted.readsSoFar - readsBefore, c.faultedRead) << "read again before it was handed on";
  }
}

}  // namespace
