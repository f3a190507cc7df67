// The read passes' block discipline: fast while the board keeps up, paced once it has not, and a
// block used only when it came exactly whole with the line empty before and after it.
#include "cartridge/pass_reader.h"

#include <cstdio>
#include <cstring>

#include "board/cartridge_bus.h"
#include "board/channel.h"
#include "board/link_pace.h"
#include "cartridge/geometry.h"

namespace {

constexpr int kRereads = 3;
// Quiet that shows a board has nothing more to say: far beyond a block's line time.
constexpr std::uint16_t kQuietMs = 20;
// A board that keeps talking for this long without a pause is not answering a read.
constexpr std::uint32_t kMostDrainMs = 1000;
constexpr std::uint32_t kBitsPerByte = 10;  // with its start and stop bits
// A block read puts on the line the address command, the read command, the block and the stop; a
// bank select its three bytes.
constexpr std::uint64_t kLineBytesPerBlock =
    number_command_length(protocol::kWindowStart) + 1 + protocol::kBlockLength + 1;
constexpr std::uint64_t kLineBytesPerBank = protocol::kBankSelectLength;
// A wait this long between two pieces of one answer is a split: far beyond the line time of a
// block, which comes within half a millisecond.
constexpr std::uint32_t kSplitGapUs = 1000;
// A link splits its answers when at least this many came split, and at least half of all: a late
// piece now and then (a busy computer) is no splitting link.
constexpr std::uint32_t kSplitsShown = 4;
// A gap waited for is at most this long, whatever a late answer once showed.
constexpr std::uint32_t kMostSplitWaitUs = 10000;
// The quiet before a bank select: far beyond a block's line time, and a board's moment after a
// bank's last block.
constexpr std::uint32_t kBankQuietUs = 2000;
// The quiet after the last block of a pass: no block follows to show a late tail, so the wait
// covers a host's hiccup.
constexpr std::uint32_t kPassEndQuietUs = 100000;
// The quiet after a spot read.
constexpr std::uint32_t kSpotQuietUs = 2000;

std::uint32_t window_address(std::uint32_t block) { return protocol::kWindowStart + block * protocol::kBlockLength; }

void select_bank(const BoardLink& link, std::uint8_t bank) {
  ws_set_bank(link, protocol::kWindowBankRegister, bank, kCommandPauseMs);
}

bool line_is_empty(const BoardLink& link) {
  std::uint8_t ignored[kReadChunk];
  return com_take_waiting(link, ignored, kReadChunk) == 0;
}

struct Try {
  bool whole;
  bool gone;
  std::int32_t count;
};

// One careful try: nothing waiting before it, the bank and address again, the read command's
// pause, and quiet after the block.
Try careful_try(const BoardLink& link, std::uint8_t bank, std::uint32_t block, std::uint8_t* got) {
  if (!com_drain_until_quiet(link, kQuietMs, kMostDrainMs)) return {false, board_port_gone(link), 0};
  select_bank(link, bank);
  BlockRead read = ws_read_block(link, window_address(block), got, kBlockBufferSize);
  if (read.status == BlockStatus::Gone) return {false, true, read.count};
  if (read.status != BlockStatus::Whole) return {false, false, read.count};
  bool alone = com_line_stays_quiet(link, kQuietMs * 1000u);
  return {alone, board_port_gone(link), alone ? read.count : read.count + 1};
}

// The careful read, for the pass and for its consumers alike: tries until one comes whole and
// alone, into data. Otherwise why not, and where; tries counts from first_try.
PassResult careful_read(const BoardLink& link, std::uint8_t bank, std::uint32_t block,
                        std::uint8_t (&data)[protocol::kBlockLength], std::int32_t first_try) {
  std::uint8_t got[kBlockBufferSize];
  std::int32_t tries = first_try;
  Try t{false, false, 0};
  for (int attempt = 0; attempt < kRereads; ++attempt) {
    t = careful_try(link, bank, block, got);
    ++tries;
    if (t.gone) return PassResult::failed(PassEnd::Gone, bank, block, t.count, tries);
    if (t.whole) {
      std::memcpy(data, got, protocol::kBlockLength);
      return PassResult::done();
    }
  }
  return PassResult::failed(PassEnd::Unreadable, bank, block, t.count, tries);
}

// A block of one byte throughout (erased flash, zeros) repeats as a matter of course.
bool is_filler(const std::uint8_t* data) {
  for (int i = 1; i < protocol::kBlockLength; ++i) {
    if (data[i] != data[0]) return false;
  }
  return true;
}

}  // namespace

// Reads a held block again with every care, in place. The fast read that made it suspect counts
// as its first try.
PassResult PassReader::reread_held(Held* held) {
  if (!held->full) return PassResult::done();
  return careful_read(link_, held->bank, held->block, held->data, 1);
}

PassResult PassReader::hand_on(Held* held, PassConsumer& consumer) {
  if (!held->full) return PassResult::done();
  held->full = false;
  return consumer.take(*this, held->bank, held->block, held->data) ? PassResult::done() : PassResult::stopped();
}

// Bytes out of place around the newer block: both held blocks are read again before either is
// handed on.
PassResult PassReader::reread_both() {
  PassResult result = reread_held(&older_);
  return result.end == PassEnd::Done ? reread_held(&newer_) : result;
}

// The line after the newer block: a byte waiting now belongs to no request, and makes both held
// blocks suspect. Before a bank select the line must stay quiet for quiet_us, between blocks of a
// bank it must be empty; the older is then handed on, and the newer waits for the block after it,
// across a bank select too. At the end of the pass both are handed on.
PassResult PassReader::settle_held(PassConsumer& consumer, std::uint32_t quiet_us, bool pass_ends) {
  if (!newer_.full) return hand_on(&older_, consumer);
  bool alone = quiet_us != 0 ? com_line_stays_quiet(link_, quiet_us) : line_is_empty(link_);
  if (!alone) {
    PassResult reread = reread_both();
    if (reread.end != PassEnd::Done) return reread;
    std::memcpy(lastData_, newer_.data, protocol::kBlockLength);
  }
  const std::uint8_t olderBank = older_.bank;
  PassResult result = hand_on(&older_, consumer);
  if (result.end != PassEnd::Done) return result;
  if (pass_ends) return hand_on(&newer_, consumer);
  // The older may lie in the bank before the newer's, and a re-read of it selected that bank.
  if (bankMoved_ && olderBank != newer_.bank) select_bank(link_, newer_.bank);
  bankMoved_ = false;
  older_ = newer_;
  newer_.full = false;
  return PassResult::done();
}

// Whether a block that came whole may still be wrong: an answer that came at once on a link that
// splits its answers and then has more to say, or a repeat of the block before.
bool PassReader::link_splits_answers() const {
  return splitAnswers_ >= kSplitsShown && 2 * splitAnswers_ >= wholeAnswers_;
}

PassReader::Suspect PassReader::whole_but_suspect(std::uint32_t longest_gap_us, const std::uint8_t* got) {
  ++wholeAnswers_;
  if (longest_gap_us >= kSplitGapUs) {
    ++splitAnswers_;
    std::uint32_t gap = longest_gap_us < kMostSplitWaitUs ? longest_gap_us : kMostSplitWaitUs;
    if (gap > splitGapUs_) splitGapUs_ = gap;
  } else if (link_splits_answers() && !com_line_stays_quiet(link_, 2 * splitGapUs_)) {
    return Suspect::BytesFollow;
  }
  bool repeats = haveLast_ && !is_filler(got) && std::memcmp(got, lastData_, protocol::kBlockLength) == 0;
  return repeats ? Suspect::RepeatsTheOneBefore : Suspect::No;
}

PassResult PassReader::read_one(std::uint8_t bank, std::uint32_t block) {
  Held& held = newer_;
  held = Held{true, bank, block, {}};
  std::uint8_t got[kBlockBufferSize];
  BlockRead read = paced_ ? ws_read_block(link_, window_address(block), got, kBlockBufferSize)
                          : ws_read_block_at_once(link_, window_address(block), got, kBlockBufferSize);
  if (read.status == BlockStatus::Gone) return PassResult::failed(PassEnd::Gone, bank, block, read.count, 1);
  if (read.status == BlockStatus::Whole) note_answer(read.tookUs);
  std::memcpy(held.data, got, protocol::kBlockLength);
  const Suspect suspect = read.status == BlockStatus::Whole ? whole_but_suspect(read.longestGapUs, got) : Suspect::No;
  if (read.status != BlockStatus::Whole || suspect != Suspect::No) {
    // Bytes out of place (a surplus, or bytes after a whole answer) may be the tail of the block
    // before; a short answer or a repeat concerns this block alone.
    const bool outOfPlace = read.status == BlockStatus::Surplus || suspect == Suspect::BytesFollow;
    PassResult reread = outOfPlace ? reread_both() : reread_held(&held);
    if (reread.end != PassEnd::Done) return reread;
    // A fast read that came short while a paced one came whole: the board cannot keep up.
    if (read.status == BlockStatus::Short && !paced_) go_paced();
  }
  if (paced_ && ++pacedBlocks_ >= pacedStretch_) go_fast();
  haveLast_ = true;
  std::memcpy(lastData_, held.data, protocol::kBlockLength);
  return PassResult::done();
}

// A whole answer's time, from the wait for it (after a paced read's pause); an adapter's latency
// timer is told once.
void PassReader::note_answer(std::uint64_t us) {
  note_answer_time(&pace_, us);
  if (events_ != nullptr && latency_timer_newly_shown(&pace_)) {
    events_->answers_held(median_answer_ms(pace_), mean_answer_us(pace_) * blocks_to_read());
  }
}

// The blocks of the rest that will be read: where a consumer passes over most of what it reaches
// (an update's sectors that differ), the rest is read in the same share as what came before.
std::uint32_t PassReader::blocks_to_read() const {
  if (blocksReached_ == 0 || blocksRead_ >= blocksReached_) return blocksLeft_;
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(blocksLeft_) * blocksRead_ / blocksReached_);
}

void PassReader::tell_pace() {
  const std::uint32_t blocks = blocks_to_read();
  events_->pace_changed(paced_, blocks, banksLeft_, pass_seconds(link_, blocks, banksLeft_, paced_));
}

void PassReader::go_paced() {
  if (paced_) return;
  paced_ = true;
  pacedBlocks_ = 0;
  pacedStretch_ = pacedStretch_ == 0 ? kFirstPacedStretch : 2 * pacedStretch_;
  if (events_ != nullptr) tell_pace();
}

// Back to the answers' pace after a paced stretch; tells so.
void PassReader::go_fast() {
  if (!paced_) return;
  paced_ = false;
  if (blocksLeft_ == 0) return;
  if (events_ != nullptr) tell_pace();
}

bool PassReader::passed_over(std::uint32_t bank, std::uint32_t block) const {
  return bank * cart::kBankSize + block * protocol::kBlockLength < passOverUntil_;
}

// One bank of a range: the quiet before its select, then its blocks, each read once the one before
// it has been settled. Blocks a consumer has passed over are not read, nor is a bank of nothing else.
PassResult PassReader::read_bank(const PassRange& range, std::uint32_t bank, PassConsumer& consumer) {
  bool selected = false;
  for (std::uint32_t block = 0; block < range.blocksPerBank; ++block) {
    ++blocksReached_;
    if (selected) {
      --blocksLeft_;
      if (passed_over(bank, block)) continue;
      PassResult settled = settle_held(consumer, 0, false);
      if (settled.end != PassEnd::Done) return settled;
    } else if (!passed_over(bank, block)) {
      // A board still busy with the block before misses a bank select sent at once.
      PassResult settled = settle_held(consumer, kBankQuietUs, false);
      if (settled.end != PassEnd::Done) return settled;
      if (!passed_over(bank, block)) {
        select_bank(link_, static_cast<std::uint8_t>(bank));
        --banksLeft_;
        selected = true;
      }
      --blocksLeft_;
    } else {
      --blocksLeft_;
    }
    if (passed_over(bank, block)) continue;
    ++blocksRead_;
    PassResult one = read_one(static_cast<std::uint8_t>(bank), block);
    if (one.end != PassEnd::Done) return one;
  }
  if (!selected) --banksLeft_;
  return PassResult::done();
}

PassResult PassReader::run(const PassRange* ranges, int range_count, PassConsumer& consumer) {
  for (int r = 0; r < range_count; ++r) {
    banksLeft_ += ranges[r].endBank - ranges[r].firstBank;
    blocksLeft_ += (ranges[r].endBank - ranges[r].firstBank) * ranges[r].blocksPerBank;
  }
  // Whatever the board said before the pass (a doubled acknowledge of the last frame) is gone.
  com_drain_until_quiet(link_, kQuietMs, kMostDrainMs);
  for (int r = 0; r < range_count; ++r) {
    for (std::uint32_t bank = ranges[r].firstBank; bank < ranges[r].endBank; ++bank) {
      PassResult result = read_bank(ranges[r], bank, consumer);
      if (result.end != PassEnd::Done) return result;
    }
  }
  return settle_held(consumer, kPassEndQuietUs, true);
}

bool PassReader::reread_in_pass(std::uint8_t bank, std::uint32_t block, std::uint8_t (&data)[protocol::kBlockLength]) {
  bankMoved_ = true;
  return reread_block(link_, bank, block, data);
}

bool reread_block(const BoardLink& link, std::uint8_t bank, std::uint32_t block,
                  std::uint8_t (&data)[protocol::kBlockLength]) {
  return careful_read(link, bank, block, data, 0).end == PassEnd::Done;
}

bool spot_read_block(const BoardLink& link, std::uint8_t bank, std::uint32_t block,
                     std::uint8_t (&data)[protocol::kBlockLength]) {
  std::uint8_t got[kBlockBufferSize];
  select_bank(link, bank);
  BlockRead read = ws_read_block(link, window_address(block), got, kBlockBufferSize);
  if (read.status != BlockStatus::Whole || !com_line_stays_quiet(link, kSpotQuietUs)) return false;
  std::memcpy(data, got, protocol::kBlockLength);
  return true;
}

std::uint32_t pass_seconds(const BoardLink& link, std::uint32_t blocks, std::uint32_t banks, bool paced) {
  std::uint64_t lineBits = (blocks * kLineBytesPerBlock + banks * kLineBytesPerBank) * kBitsPerByte;
  // A bank select has the quiet before it and the pause after it; a paced read its pause.
  std::uint64_t pauses = static_cast<std::uint64_t>(paced ? blocks + banks : banks) * kCommandPauseMs * 1000 +
                         static_cast<std::uint64_t>(banks) * kBankQuietUs;
  std::uint64_t us = pauses + lineBits * 1000000 / link_rate(link);
  return static_cast<std::uint32_t>((us + 999999) / 1000000);
}
