// The read passes' block discipline: fast while the board keeps up, paced once it has not, and a
// block used only when it came exactly whole with the line empty before and after it.
#include "cartridge/pass_reader.h"

#include <cstdio>
#include <cstring>

#include "board/cartridge_bus.h"
#include "board/channel.h"

namespace {

constexpr int kRereads = 3;
// Quiet that shows a board has nothing more to say: far beyond a block's line time.
constexpr std::uint16_t kQuietMs = 20;
// A board that keeps talking for this long without a pause is not answering a read.
constexpr std::uint32_t kMostDrainMs = 1000;
constexpr std::uint32_t kBitsPerByte = 10;  // with its start and stop bits
// A block read puts on the line the address command ('A', five digits, the closing zero), the
// read command, the block and the stop; a bank select its three bytes.
constexpr std::uint64_t kLineBytesPerBlock = 7 + 1 + protocol::kBlockLength + 1;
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

// Tries until one comes whole and alone; the last try's count in *count.
bool careful_read(const BoardLink& link, std::uint8_t bank, std::uint32_t block, std::uint8_t* got, bool* gone,
                  std::int32_t* count, std::int32_t* tries) {
  for (int attempt = 0; attempt < kRereads; ++attempt) {
    Try t = careful_try(link, bank, block, got);
    ++*tries;
    *count = t.count;
    if (t.gone) {
      *gone = true;
      return false;
    }
    if (t.whole) return true;
  }
  return false;
}

constexpr PassResult kPassGoesOn{PassEnd::Done, 0, 0, 0, 0};

// Reads a held block again with every care, in place.
PassResult reread_held(const BoardLink& link, PassReader::Held* held) {
  if (!held->full) return kPassGoesOn;
  std::uint8_t got[kBlockBufferSize];
  bool gone = false;
  std::int32_t count = 0;
  std::int32_t tries = 1;
  if (!careful_read(link, held->bank, held->block, got, &gone, &count, &tries)) {
    return {gone ? PassEnd::Gone : PassEnd::Unreadable, held->bank, held->block, count, tries};
  }
  std::memcpy(held->data, got, protocol::kBlockLength);
  return kPassGoesOn;
}

PassResult hand_on(PassReader* reader, PassReader::Held* held, BlockTaker take, void* context) {
  if (!held->full) return kPassGoesOn;
  held->full = false;
  if (!take(reader, held->bank, held->block, held->data, context)) return {PassEnd::Stopped, 0, 0, 0, 0};
  return kPassGoesOn;
}

// Bytes out of place around the newer block: both held blocks are read again before either is
// handed on.
PassResult reread_both(PassReader* reader) {
  PassResult result = reread_held(*reader->link, &reader->older);
  return result.end == PassEnd::Done ? reread_held(*reader->link, &reader->newer) : result;
}

// The line after the newer block: a byte waiting now belongs to no request, and makes both held
// blocks suspect. Before a bank select the line must stay quiet for quiet_us, between blocks of a
// bank it must be empty; the older is then handed on, and the newer waits for the block after it,
// across a bank select too. At the end of the pass both are handed on.
PassResult settle_held(PassReader* reader, BlockTaker take, void* context, std::uint32_t quiet_us, bool pass_ends) {
  if (!reader->newer.full) return hand_on(reader, &reader->older, take, context);
  const BoardLink& link = *reader->link;
  bool alone = quiet_us != 0 ? com_line_stays_quiet(link, quiet_us) : line_is_empty(link);
  if (!alone) {
    PassResult reread = reread_both(reader);
    if (reread.end != PassEnd::Done) return reread;
    std::memcpy(reader->lastData, reader->newer.data, protocol::kBlockLength);
  }
  const std::uint8_t olderBank = reader->older.bank;
  PassResult result = hand_on(reader, &reader->older, take, context);
  if (result.end != PassEnd::Done) return result;
  if (pass_ends) return hand_on(reader, &reader->newer, take, context);
  // The older may lie in the bank before the newer's, and a re-read of it selected that bank.
  if (reader->bankMoved && olderBank != reader->newer.bank) select_bank(link, reader->newer.bank);
  reader->bankMoved = false;
  reader->older = reader->newer;
  reader->newer.full = false;
  return kPassGoesOn;
}

// A block of one byte throughout (erased flash, zeros) repeats as a matter of course.
bool is_filler(const std::uint8_t* data) {
  for (int i = 1; i < protocol::kBlockLength; ++i) {
    if (data[i] != data[0]) return false;
  }
  return true;
}

// Whether a block that came whole may still be wrong: an answer that came at once on a link that
// splits its answers and then has more to say, or a repeat of the block before.
bool link_splits_answers(const PassReader& reader) {
  return reader.splitAnswers >= kSplitsShown && 2 * reader.splitAnswers >= reader.wholeAnswers;
}

// Why a block that came whole is suspect, if it is.
enum class Suspect { No, BytesFollow, RepeatsTheOneBefore };

Suspect whole_but_suspect(PassReader* reader, const BlockRead& read, const std::uint8_t* got) {
  ++reader->wholeAnswers;
  if (read.longestGapUs >= kSplitGapUs) {
    ++reader->splitAnswers;
    std::uint32_t gap = read.longestGapUs < kMostSplitWaitUs ? read.longestGapUs : kMostSplitWaitUs;
    if (gap > reader->splitGapUs) reader->splitGapUs = gap;
  } else if (link_splits_answers(*reader) && !com_line_stays_quiet(*reader->link, 2 * reader->splitGapUs)) {
    return Suspect::BytesFollow;
  }
  bool repeats = reader->haveLast && !is_filler(got) && std::memcmp(got, reader->lastData, protocol::kBlockLength) == 0;
  return repeats ? Suspect::RepeatsTheOneBefore : Suspect::No;
}

PassResult read_one(PassReader* reader, std::uint8_t bank, std::uint32_t block) {
  const BoardLink& link = *reader->link;
  PassReader::Held& held = reader->newer;
  held = PassReader::Held{true, bank, block, {}};
  std::uint8_t got[kBlockBufferSize];
  BlockRead read = reader->paced ? ws_read_block(link, window_address(block), got, kBlockBufferSize)
                                 : ws_read_block_at_once(link, window_address(block), got, kBlockBufferSize);
  if (read.status == BlockStatus::Gone) return {PassEnd::Gone, bank, block, read.count, 1};
  std::memcpy(held.data, got, protocol::kBlockLength);
  const Suspect suspect = read.status == BlockStatus::Whole ? whole_but_suspect(reader, read, got) : Suspect::No;
  if (read.status != BlockStatus::Whole || suspect != Suspect::No) {
    // Bytes out of place (a surplus, or bytes after a whole answer) may be the tail of the block
    // before; a short answer or a repeat concerns this block alone.
    const bool outOfPlace = read.status == BlockStatus::Surplus || suspect == Suspect::BytesFollow;
    PassResult reread = outOfPlace ? reread_both(reader) : reread_held(link, &held);
    if (reread.end != PassEnd::Done) return reread;
    // A fast read that came short while a paced one came whole: the board cannot keep up.
    if (read.status == BlockStatus::Short && !reader->paced) go_paced(reader);
  }
  if (reader->paced && ++reader->pacedBlocks >= reader->pacedStretch) go_fast(reader);
  reader->haveLast = true;
  std::memcpy(reader->lastData, held.data, protocol::kBlockLength);
  return kPassGoesOn;
}

}  // namespace

void go_paced(PassReader* reader) {
  if (reader->paced) return;
  reader->paced = true;
  reader->pacedBlocks = 0;
  reader->pacedStretch = reader->pacedStretch == 0 ? kFirstPacedStretch : 2 * reader->pacedStretch;
  if (reader->events != nullptr) reader->events->pace_changed(true, reader->blocksLeft, reader->banksLeft);
}

void go_fast(PassReader* reader) {
  if (!reader->paced) return;
  reader->paced = false;
  if (reader->blocksLeft == 0) return;
  if (reader->events != nullptr) reader->events->pace_changed(false, reader->blocksLeft, reader->banksLeft);
}

PassResult run_pass(const BoardLink& link, const PassRange* ranges, int range_count, BlockTaker take, void* context,
                    CartridgeEvents* events) {
  PassReader reader;
  reader.link = &link;
  reader.events = events;
  for (int r = 0; r < range_count; ++r) {
    reader.banksLeft += ranges[r].endBank - ranges[r].firstBank;
    reader.blocksLeft += (ranges[r].endBank - ranges[r].firstBank) * ranges[r].blocksPerBank;
  }
  // Whatever the board said before the pass (a doubled acknowledge of the last frame) is gone.
  com_drain_until_quiet(link, kQuietMs, kMostDrainMs);
  for (int r = 0; r < range_count; ++r) {
    for (std::uint32_t bank = ranges[r].firstBank; bank < ranges[r].endBank; ++bank) {
      // A board still busy with the block before misses a bank select sent at once.
      PassResult settled = settle_held(&reader, take, context, kBankQuietUs, false);
      if (settled.end != PassEnd::Done) return settled;
      select_bank(link, static_cast<std::uint8_t>(bank));
      --reader.banksLeft;
      for (std::uint32_t block = 0; block < ranges[r].blocksPerBank; ++block) {
        --reader.blocksLeft;
        if (block != 0) {
          settled = settle_held(&reader, take, context, 0, false);
          if (settled.end != PassEnd::Done) return settled;
        }
        PassResult one = read_one(&reader, static_cast<std::uint8_t>(bank), block);
        if (one.end != PassEnd::Done) return one;
      }
    }
  }
  return settle_held(&reader, take, context, kPassEndQuietUs, true);
}

bool reread_block(const BoardLink& link, std::uint8_t bank, std::uint32_t block,
                  std::uint8_t (&data)[protocol::kBlockLength]) {
  std::uint8_t got[kBlockBufferSize];
  bool gone = false;
  std::int32_t count = 0;
  std::int32_t tries = 0;
  if (!careful_read(link, bank, block, got, &gone, &count, &tries)) return false;
  std::memcpy(data, got, protocol::kBlockLength);
  return true;
}

bool reread_block_in_pass(PassReader* reader, std::uint8_t bank, std::uint32_t block,
                          std::uint8_t (&data)[protocol::kBlockLength]) {
  reader->bankMoved = true;
  return reread_block(*reader->link, bank, block, data);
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
