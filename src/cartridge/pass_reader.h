// How the read passes (verify and --read) take blocks from the board: paced by each block's
// answer while the board keeps up, with a pause after each read command once it has shown it
// cannot, and never a block that is not exactly its own 64 bytes.
#pragma once

#include <cstdint>

#include "board/link.h"
#include "board/link_pace.h"
#include "board/protocol.h"
#include "cartridge/events.h"
#include "cartridge/pass_result.h"

// The banks of a pass, in the order read: [firstBank, endBank), blocksPerBank blocks from the
// start of each.
struct PassRange {
  std::uint32_t firstBank;
  std::uint32_t endBank;
  std::uint32_t blocksPerBank;
};

class PassReader;

// What takes a pass's blocks: the verification, the dump, the sample of the banks below.
class PassConsumer {
 public:
  // One block that has proved whole and alone on the line. False stops the pass.
  virtual bool take(PassReader& reader, std::uint8_t bank, std::uint32_t block,
                    const std::uint8_t (&data)[protocol::kBlockLength]) = 0;

 protected:
  ~PassConsumer() = default;
};

// The paced blocks after which a pass tries the answers' pace again, the first time.
constexpr std::uint32_t kFirstPacedStretch = 256;

// One pass over the ranges: it reads each block, holds the last two until the line around them
// shows them clean, and hands them on in order. events: none, or where the pace changes are told.
class PassReader {
 public:
  PassReader(const BoardLink& link, CartridgeEvents* events) : link_(link), events_(events) {}

  // Reads every block of the ranges and hands each to consumer; says why the pass ended. The
  // line is cleared first.
  PassResult run(const PassRange* ranges, int range_count, PassConsumer& consumer);

  // From here on the pass waits the command pause after every read command; tells so. For a
  // consumer whose careful read contradicted a fast one.
  void go_paced();
  // A consumer's careful re-read while the pass runs (a difference confirmed): the pass then
  // selects its own bank again before it reads on.
  bool reread_in_pass(std::uint8_t bank, std::uint32_t block, std::uint8_t (&data)[protocol::kBlockLength]);
  // The pass reads nothing more below this flash offset (bank 0 first): for a consumer that has
  // seen enough of a stretch. A block already read there is still handed on.
  // The time the answers so far took, for a consumer that tells its own pace.
  std::uint64_t answered_us() const { return pace_.totalUs; }
  void pass_over_until(std::uint32_t flash_offset) {
    if (flash_offset > passOverUntil_) passOverUntil_ = flash_offset;
  }

 private:
  struct Held {
    bool full = false;
    std::uint8_t bank = 0;
    std::uint32_t block = 0;
    std::uint8_t data[protocol::kBlockLength] = {};
  };
  enum class Suspect { No, BytesFollow, RepeatsTheOneBefore };

  void go_fast();
  // The pace as it now is told, with what the rest of the pass takes at it.
  void tell_pace();
  std::uint32_t blocks_to_read() const;
  void note_answer(std::uint64_t us);
  PassResult read_one(std::uint8_t bank, std::uint32_t block);
  Suspect whole_but_suspect(std::uint32_t longest_gap_us, const std::uint8_t* got);
  bool link_splits_answers() const;
  PassResult reread_held(Held* held);
  PassResult reread_both();
  PassResult hand_on(Held* held, PassConsumer& consumer);
  PassResult settle_held(PassConsumer& consumer, std::uint32_t quiet_us, bool pass_ends);
  bool passed_over(std::uint32_t bank, std::uint32_t block) const;
  PassResult read_bank(const PassRange& range, std::uint32_t bank, PassConsumer& consumer);

  const BoardLink& link_;
  CartridgeEvents* events_;
  bool paced_ = false;  // the board did not keep up: every read command gets its pause
  // A stall is no slow board: after this many paced blocks the answers' pace is tried again, and
  // each time the board falls behind once more the paced stretch doubles.
  std::uint32_t pacedBlocks_ = 0;
  std::uint32_t pacedStretch_ = 0;
  std::uint32_t blocksLeft_ = 0;  // not yet reached, for the time the rest takes
  // Blocks reached so far, and those of them read rather than passed over: the share of the rest
  // that will be read.
  std::uint32_t blocksReached_ = 0;
  std::uint32_t blocksRead_ = 0;
  std::uint32_t banksLeft_ = 0;
  // A link that splits its answers: how many came split, and the longest gap. On such a link an
  // answer that comes whole at once may be noise and part of the answer, its tail still to come.
  std::uint32_t splitAnswers_ = 0;
  std::uint32_t wholeAnswers_ = 0;  // every answer that came whole
  std::uint32_t splitGapUs_ = 0;
  // The last block read: a block that repeats it may be the board's answer to an address command
  // it did not take.
  bool haveLast_ = false;
  std::uint8_t lastData_[protocol::kBlockLength] = {};
  // The two blocks read last and not yet handed on. Bytes out of place on the line (a surplus in
  // an answer, or bytes left after it) may be the tail of the block before as much as the start
  // of the block after: the older is handed on only once the newer came clean.
  Held older_;
  Held newer_;
  // A consumer's careful re-read selected a bank of its own: the pass selects its bank again.
  bool bankMoved_ = false;
  std::uint32_t passOverUntil_ = 0;  // a consumer's: no block below this offset is read
  LinkPace pace_;  // every whole answer's time
};

// Reads one block again with every care: the line drained until quiet, the bank and the address
// sent again with the pauses, and the line quiet after it. For a consumer that wants a fast read
// confirmed. False when no try brought the block whole and alone.
bool reread_block(const BoardLink& link, std::uint8_t bank, std::uint32_t block,
                  std::uint8_t (&data)[protocol::kBlockLength]);

// One block read again at the pass's pace: the bank selected, a paced read, and the line quiet
// after it; for a check of bytes already taken. False when it did not come whole and alone.
bool spot_read_block(const BoardLink& link, std::uint8_t bank, std::uint32_t block,
                     std::uint8_t (&data)[protocol::kBlockLength]);

