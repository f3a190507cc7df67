// How the read passes (verify and --read) take blocks from the board: paced by each block's
// answer while the board keeps up, with a pause after each read command once it has shown it
// cannot, and never a block that is not exactly its own 64 bytes.
#pragma once

#include <cstdint>

#include "board/link.h"
#include "board/protocol.h"
#include "cartridge/events.h"

// The banks of a pass, in the order read: [firstBank, endBank), blocksPerBank blocks from the
// start of each.
struct PassRange {
  std::uint32_t firstBank;
  std::uint32_t endBank;
  std::uint32_t blocksPerBank;
};

struct PassReader;

// Hands the pass's consumer one block that has proved whole and alone on the line. False stops
// the pass.
using BlockTaker = bool (*)(PassReader* reader, std::uint8_t bank, std::uint32_t block,
                            const std::uint8_t (&data)[protocol::kBlockLength], void* context);

struct PassReader {
  const BoardLink* link = nullptr;
  CartridgeEvents* events = nullptr;  // none: the pace changes are not told
  bool paced = false;  // the board did not keep up: every read command gets its pause
  // A stall is no slow board: after this many paced blocks the answers' pace is tried again, and
  // each time the board falls behind once more the paced stretch doubles.
  std::uint32_t pacedBlocks = 0;
  std::uint32_t pacedStretch = 0;
  std::uint32_t blocksLeft = 0;  // not yet read, for the time the rest takes
  std::uint32_t banksLeft = 0;
  // A link that splits its answers: how many came split, and the longest gap. On such a link an
  // answer that comes whole at once may be noise and part of the answer, its tail still to come.
  std::uint32_t splitAnswers = 0;
  std::uint32_t wholeAnswers = 0;  // every answer that came whole
  std::uint32_t splitGapUs = 0;
  // The last block read: a block that repeats it may be the board's answer to an address command
  // it did not take.
  bool haveLast = false;
  std::uint8_t lastData[protocol::kBlockLength] = {};
  // The two blocks read last and not yet handed on. Bytes out of place on the line (a surplus in
  // an answer, or bytes left after it) may be the tail of the block before as much as the start
  // of the block after: the older is handed on only once the newer came clean.
  struct Held {
    bool full = false;
    std::uint8_t bank = 0;
    std::uint32_t block = 0;
    std::uint8_t data[protocol::kBlockLength] = {};
  };
  Held older;
  Held newer;
  // A consumer's careful re-read selected a bank of its own: the pass selects its bank again.
  bool bankMoved = false;
};

enum class PassEnd { Done, Unreadable, Gone, Stopped };
struct PassResult {
  PassEnd end;
  std::uint8_t bank;   // Unreadable: where
  std::uint32_t block;
  std::int32_t count;  // the bytes the last try brought
  std::int32_t tries;
};

// Reads every block of the ranges and hands each to take. The line is cleared first.
PassResult run_pass(const BoardLink& link, const PassRange* ranges, int range_count, BlockTaker take, void* context,
                    CartridgeEvents* events);

// From here on the pass waits the command pause after every read command; tells so.
void go_paced(PassReader* reader);
// Back to the answers' pace after a paced stretch; tells so.
void go_fast(PassReader* reader);
// The paced blocks after which a pass tries the answers' pace again, the first time.
constexpr std::uint32_t kFirstPacedStretch = 256;

// Reads one block again with every care: the line drained until quiet, the bank and the address
// sent again with the pauses, and the line quiet after it. For a consumer that wants a fast read
// confirmed. False when no try brought the block whole and alone.
bool reread_block(const BoardLink& link, std::uint8_t bank, std::uint32_t block,
                  std::uint8_t (&data)[protocol::kBlockLength]);

// The same for a consumer while the pass runs (a difference confirmed): the pass then selects its
// own bank again before it reads on.
bool reread_block_in_pass(PassReader* reader, std::uint8_t bank, std::uint32_t block,
                          std::uint8_t (&data)[protocol::kBlockLength]);

// One block read again at the pass's pace: the bank selected, a paced read, and the line quiet
// after it; for a check of bytes already taken. False when it did not come whole and alone.
bool spot_read_block(const BoardLink& link, std::uint8_t bank, std::uint32_t block,
                     std::uint8_t (&data)[protocol::kBlockLength]);

// The time a pass of this many blocks and banks takes at the given pace, rounded up to seconds.
std::uint32_t pass_seconds(const BoardLink& link, std::uint32_t blocks, std::uint32_t banks, bool paced);
