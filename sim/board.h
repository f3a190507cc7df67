// The virtual Korvane RW board: a byte state machine that takes the command protocol as the real
// board does and fails loudly on anything the real board would not accept. It knows nothing of
// how bytes reach it; the unit tests' fake port and the pseudo-terminal link both drive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "cartridge.h"

namespace sim {

// Who the board says it is.
struct BoardIdentity {
  std::uint8_t cartridgeMode = 1;
  std::uint8_t pcb = 5;
  std::uint8_t firmware = 9;
};

// The line the board listens on, and how fast it programs.
struct BoardLine {
  std::uint32_t startRate = 1000000;
  std::uint32_t fastRate = 1700000;
  // A second rate taken as the fast one: under wine a port set to 1700000 runs at 38400.
  std::uint32_t fastRateAlias = 0;
  // How long programming a frame takes before its acknowledge goes out.
  std::uint64_t programTimeUs = 0;
  // A USB serial adapter with a latency timer of this long (0: none): what the board answers
  // waits in the adapter until 62 bytes fill a USB packet, or until the timer's next tick. The
  // timer ticks on from the last packet that went to the computer.
  std::uint64_t latencyTimerUs = 0;
};

// Faults of the board and the line, each off by default. Frames are counted from 1.
struct BoardFaults {
  // Bytes that are not '1' sent before each acknowledge.
  std::uint32_t junkBeforeAck = 0;
  // This data frame's acknowledge comes twice, once in the board's life.
  std::uint64_t doubleAckAtFrame = 0;
  // How far behind the first the second of a doubled acknowledge comes (the default: the next
  // USB transfer).
  std::uint64_t doubledAckGapUs = 5;
  // This data frame takes slowFrameExtraUs longer to program than the others, as a flash chip
  // that needs more pulses for some bytes does.
  std::uint64_t slowFrame = 0;
  std::uint64_t slowFrameExtraUs = 0;
  // From this data frame on no acknowledge comes.
  std::uint64_t acksStopAtFrame = 0;
  // The block read of this erase poll (counted from 1 after a chip erase command) brings
  // oddReadLength bytes instead of 64, once in the board's life.
  std::uint32_t oddReadAtErasePoll = 0;
  std::uint32_t oddReadLength = 40;
  // From this block read on (counted from 1 over the board's life), shortBlockReads block reads in
  // a row bring oddReadLength bytes instead of 64.
  std::uint64_t shortBlockReadAt = 0;
  std::uint32_t shortBlockReads = 1;
  // A board slower than the line: every byte that arrives within this time after it has sent a
  // block is ignored.
  std::uint64_t deafAfterBlockUs = 0;
  // This block read (counted from 1 over the board's life) brings one byte more than the block.
  std::uint64_t surplusByteAtBlockRead = 0;
  // This block read's answer starts with the last byte of the block read before it, as that
  // answer's tail would come late, and its own last 2 bytes come 200 us after the rest: the read
  // brings 65 bytes, its first 64 wrong.
  std::uint64_t tailBeforeBlockRead = 0;
  // This block read's answer comes stallUs late; what the board answers meanwhile queues behind it.
  std::uint64_t stallAtBlockRead = 0;
  std::uint64_t stallUs = 400000;
  // Deaf for this long after the last block of a bank (window offset 0xFFC0): it misses the stop
  // and a bank select sent at once.
  std::uint64_t deafAfterBankEndUs = 0;
  // Every block's answer comes as 62 bytes and, this much later, its last 2, as USB serial
  // adapters deliver 64 bytes (0: at once).
  std::uint64_t splitAnswerGapUs = 0;
  // This block read's answer (counted from 1 over the board's life) has 2 noise bytes before it.
  std::uint64_t noiseBeforeBlockRead = 0;
  // That answer's last 2 bytes come this much later (a host hiccup; 0: as the others' do); what
  // the board answers meanwhile queues behind them.
  std::uint64_t lateTailUs = 0;
  // Every this-many-th address command is not taken: the address stays as it was.
  std::uint64_t ignoreEveryNthAddress = 0;
  // Once the chip has read erased after a chip erase, the board answers nothing more.
  bool silentAfterErase = false;
  // At this data frame the board falls back to its power-on rate, as after a reset, and the
  // frame gets no acknowledge.
  std::uint64_t fallBackToStartRateAtFrame = 0;
  // From this data frame on, the board sends other bytes without a gap and never acknowledges.
  std::uint64_t junkForeverAtFrame = 0;
};

struct BoardConfig {
  BoardIdentity identity;
  BoardLine line;
  BoardFaults faults;
  // A cartridge that is powered from the start, on the boards that switch its power.
  bool startPowered = false;
  CartridgeConfig cartridge;
  // The cartridges put in one after another: each time the cartridge is powered down, the next
  // of these takes its place (after the last, the last stays).
  std::vector<CartridgeConfig> swappedIn;
};

// One complete unit as the board received it, or bytes it took for noise.
struct ReceivedUnit {
  std::uint64_t timeUs;
  std::uint32_t rate;
  std::vector<std::uint8_t> bytes;
  bool noise;
};

// The board's state at one moment, all of it taken under one lock; the flash and the log, which
// can be megabytes, are read on their own.
struct BoardSnapshot {
  std::uint32_t rate = 0;
  bool powered = false;
  bool doneLed = false;
  bool errorLed = false;
  std::uint32_t ledBitmap = 0;
  std::vector<std::uint8_t> blinks;
  std::uint64_t frames = 0;  // data frames received
  Cartridge::Mode flashMode = Cartridge::Mode::Array;
  int chipErases = 0;
  int sectorErases = 0;
  int queries = 0;  // CFI queries
  std::vector<std::string> errors;  // what the real board would not have accepted
  std::vector<std::uint8_t> pendingUnit;  // the bytes of a unit begun and not finished
};

class Board {
 public:
  explicit Board(BoardConfig config);

  // Bytes that arrived while the sender's line ran at line_rate.
  void receive(const std::uint8_t* data, std::size_t count, std::uint32_t line_rate, std::uint64_t now_us);

  // The board's answers that are due by now_us, oldest first; at most capacity of them.
  std::size_t take_output(std::uint8_t* out, std::size_t capacity, std::uint64_t now_us);
  // When the next answer is due; UINT64_MAX when none is waiting.
  std::uint64_t next_output_due() const;

  BoardSnapshot snapshot() const;
  std::vector<ReceivedUnit> log() const;
  std::vector<std::uint8_t> flash() const;
  // The flash of each cartridge taken out, in order (see BoardConfig::swappedIn).
  std::vector<std::vector<std::uint8_t>> removed_flashes() const;
  // Replaces the flash content from bank 0 on; the rest keeps what it held.
  void set_flash(const std::vector<std::uint8_t>& content);

 private:
  void take_byte(std::uint8_t byte, std::uint64_t now_us);
  bool unit_complete() const;
  void execute(std::uint64_t now_us);
  void execute_number(std::uint8_t command, std::uint32_t value);
  bool read_number(std::uint32_t* value);
  void answer(std::uint8_t byte, std::uint64_t due_us);
  void block_read(std::uint64_t now_us);
  void data_frame(std::uint64_t now_us);
  bool needs_power();
  bool allowed_on_pcb(std::uint8_t command) const;
  void fail(const std::string& what);

  mutable std::mutex mutex_;
  BoardConfig config_;
  Cartridge cartridge_;
  std::size_t swaps_ = 0;
  std::vector<std::vector<std::uint8_t>> removed_;
  std::uint32_t rate_;
  std::vector<std::uint8_t> unit_;
  std::uint64_t unitStartUs_ = 0;
  std::uint32_t unitRate_ = 0;
  std::deque<std::pair<std::uint64_t, std::uint8_t>> output_;
  std::uint64_t latencyTickFromUs_ = 0;  // the adapter's last packet, from which its timer ticks
  std::uint64_t latency_release_by(std::uint64_t now_us) const;
  std::size_t due_output(std::uint64_t now_us) const;
  std::vector<ReceivedUnit> log_;
  std::vector<std::string> errors_;
  std::uint32_t address_ = 0;
  bool unlocked_ = false;
  bool powered_;
  bool doneLed_ = false;
  bool errorLed_ = false;
  std::uint32_t ledBitmap_ = 0;
  std::vector<std::uint8_t> blinks_;
  std::uint64_t frames_ = 0;
  std::uint64_t busyUntilUs_ = 0;
  std::uint64_t deafUntilUs_ = 0;
  std::uint64_t addressCommands_ = 0;
  bool oddReadDone_ = false;
  std::uint64_t blockReads_ = 0;
  std::uint8_t lastBlockByte_ = 0;  // the last byte of the block read before
  bool silent_ = false;
  bool junkForever_ = false;
};

}  // namespace sim
