/*
 * Plays the board's end of the serial line in memory. receive() gathers bytes into unit_ until a
 * command is whole, then execute() runs it against the cartridge and queues its answers in
 * output_, stamped with the time they fall due. take_output() hands them over once that time has
 * come, and next_output_due() tells when asking again is worthwhile. Time comes in as an argument;
 * no clock is read here. The outside calls lock mutex_ and the helpers count on it being held, so
 * a helper must not call one of them.
 */
#include "board.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "board/protocol.h"
#include "pcb_table.h"
#include "cartridge/geometry.h"

namespace sim {
namespace {

// A USB serial adapter's packet to the computer carries 62 bytes of data after its 2 status bytes.
constexpr std::size_t kAdapterPacketBytes = 62;

// At least two hex digits, more where the value needs them: 5 gives 0x05, 0x12345 is printed
// whole.
std::string byte_text(const char* what, std::uint32_t value) {
  char text[96];
  std::snprintf(text, sizeof text, "%s 0x%02X", what, value);
  return text;
}

bool is_number_command(std::uint8_t command) {
  return command == protocol::kUnlock || command == protocol::kLedBitmap || command == protocol::kAddress;
}

// The length counts the command byte. An unknown command is one byte long, so it is executed, and
// reported, by itself and the next byte starts a new unit.
std::size_t fixed_unit_length(std::uint8_t command) {
  switch (command) {
    case protocol::kBlink: return 2;
    case protocol::kBankSelect: return protocol::kBankSelectLength;
    case protocol::kFlashCycle: return protocol::kFlashCycleLength;
    case protocol::kDataFrame: return protocol::kDataFrameLength;
    default: return 1;
  }
}

}  // namespace

// A PCB without a power switch starts powered, since allowed_on_pcb() refuses it the power
// commands and it could never be switched on.
Board::Board(BoardConfig config)
    : config_(config),
      cartridge_(config.cartridge),
      rate_(config.line.startRate),
      powered_(config.startPowered || !pcb_row(config.identity.pcb).powerSwitch) {}

void Board::receive(const std::uint8_t* data, std::size_t count, std::uint32_t line_rate, std::uint64_t now_us) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The alias stands for the fast rate only while the board is at that rate; 0 turns it off.
  bool fastAlias = config_.line.fastRateAlias != 0 && line_rate == config_.line.fastRateAlias && rate_ == config_.line.fastRate;
  if (line_rate != rate_ && !fastAlias) {
    // At another rate the board's receiver sees only garbage.
    log_.push_back({now_us, line_rate, std::vector<std::uint8_t>(data, data + count), true});
    // unit_ is left alone: a unit begun before the garbage goes on with the next bytes that come
    // at the right rate.
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    // The log shows a unit at the time its first byte came, even when later calls bring the rest.
    if (unit_.empty()) {
      unitStartUs_ = now_us;
      unitRate_ = line_rate;
    }
    take_byte(data[i], now_us);
  }
}

void Board::take_byte(std::uint8_t byte, std::uint64_t now_us) {
  if (now_us < deafUntilUs_) {
    log_.push_back({now_us, rate_, {byte}, true});
    return;
  }
  // Only a unit's first byte is checked, so a frame sent too early gives one error and not 65. The
  // byte is still taken. With a programming time of 0 and no slow frame, busyUntilUs_ is the
  // frame's own time and this does not fire.
  if (unit_.empty() && now_us < busyUntilUs_) {
    fail(byte_text("byte sent before the acknowledge of the frame being programmed:", byte));
  }
  unit_.push_back(byte);
  if (!unit_complete()) return;
  // Logged before it runs, so a refused command is in the log too. execute() and its helpers read
  // unit_, which is why it is cleared only afterwards.
  log_.push_back({unitStartUs_, unitRate_, unit_, false});
  execute(now_us);
  unit_.clear();
}

// Needs at least the command byte in unit_. A number command ends at its end byte; one that runs
// past command, most digits and end is cut off there, so that read_number() reports it instead of
// the board gathering bytes for ever.
bool Board::unit_complete() const {
  std::uint8_t command = unit_.front();
  if (is_number_command(command)) {
    return (unit_.size() > 1 && unit_.back() == protocol::kNumberEnd) ||
           unit_.size() > static_cast<std::size_t>(protocol::kMostNumberDigits) + 2;
  }
  return unit_.size() >= fixed_unit_length(command);
}

// Unknown commands pass here, so that execute() reports them as unknown and not as refused by the
// PCB.
bool Board::allowed_on_pcb(std::uint8_t command) const {
  const PcbRow row = pcb_row(config_.identity.pcb);
  switch (command) {
    case protocol::kPowerState:
    case protocol::kPowerOn:
    case protocol::kPowerOff:
    case protocol::kDoneLed:
    case protocol::kErrorLed:
      return row.powerSwitch;
    case protocol::kWake:
    case protocol::kUnlock:
    case protocol::kLedBitmap:
    case protocol::kBlink:
      return row.ledArray;
    case protocol::kSpeedUp:
      return row.speedStep;
    case protocol::kPrepare:
      return row.prepare;
    default:
      return true;
  }
}

void Board::fail(const std::string& what) { errors_.push_back(what); }

// Answers leave in the order they were queued, not sorted by time: one that is due late holds back
// those behind it.
void Board::answer(std::uint8_t byte, std::uint64_t due_us) {
  if (!silent_) output_.emplace_back(due_us, byte);
}

// True means the power is missing and the error is already recorded; the caller has only to stop.
bool Board::needs_power() {
  if (powered_) return false;
  fail(byte_text("cartridge command while the cartridge is not powered:", unit_.front()));
  return true;
}

// A complete unit has at least two bytes, so the subtraction cannot wrap. The bytes of "A20000"
// with the closing zero are 7, hence 5 digits and the value 0x20000. value is written only on
// success.
bool Board::read_number(std::uint32_t* value) {
  std::size_t digits = unit_.size() - 2;
  if (unit_.back() != protocol::kNumberEnd || digits < 1 || digits > static_cast<std::size_t>(protocol::kMostNumberDigits)) {
    fail(byte_text("malformed number command", unit_.front()));
    return false;
  }
  std::uint32_t result = 0;
  for (std::size_t i = 1; i <= digits; ++i) {
    std::uint8_t c = unit_[i];
    bool decimal = c >= '0' && c <= '9';
    bool letter = c >= 'a' && c <= 'f';
    // Upper-case digits are refused, and so is a leading zero, though "0" alone is good.
    if ((!decimal && !letter) || (i == 1 && c == '0' && digits > 1)) {
      fail(byte_text("bad digit in number command", unit_.front()));
      return false;
    }
    result = result * 16 + static_cast<std::uint32_t>(decimal ? c - '0' : c - 'a' + 10);
  }
  *value = result;
  return true;
}

void Board::execute_number(std::uint8_t command, std::uint32_t value) {
  switch (command) {
    case protocol::kUnlock:
      if (value != protocol::kLedUnlockNumber) fail(byte_text("wrong unlock number", value));
      unlocked_ = value == protocol::kLedUnlockNumber;
      return;
    case protocol::kLedBitmap:
      ledBitmap_ = value;
      return;
    default:
      ++addressCommands_;
      // A skipped command leaves the old address in force, so the next read or frame goes there.
      // With 3, the third, sixth and ninth are skipped.
      if (config_.faults.ignoreEveryNthAddress != 0 && addressCommands_ % config_.faults.ignoreEveryNthAddress == 0) return;
      address_ = value;
      return;
  }
}

namespace {
constexpr std::uint64_t kTailBeforeGapUs = 200;
}  // namespace

// Nothing here moves address_, unlike data_frame(): reading the next block takes a new address
// command. A failed read is reported, gets no answer and is not counted in blockReads_.
void Board::block_read(std::uint64_t now_us) {
  if (needs_power()) return;
  std::uint8_t block[protocol::kBlockLength * 2] = {};
  std::string error;
  bool wasErasing = cartridge_.mode() == Cartridge::Mode::Erasing;
  if (!cartridge_.read(address_, block, protocol::kBlockLength, &error)) {
    fail(error);
    return;
  }
  std::size_t length = protocol::kBlockLength;
  // True from the first chip erase counted, not only while one runs.
  bool erasing = cartridge_.chip_erases() > 0;
  if (erasing && !oddReadDone_ && config_.faults.oddReadAtErasePoll != 0 &&
      cartridge_.reads_since_erase() == config_.faults.oddReadAtErasePoll) {
    oddReadDone_ = true;
    length = config_.faults.oddReadLength < sizeof block ? config_.faults.oddReadLength : sizeof block;
  }
  ++blockReads_;
  const BoardFaults& faults = config_.faults;
  // With a start of 10 and a count of 3, reads 10, 11 and 12 are short. The first comparison keeps
  // the unsigned subtraction from wrapping.
  if (faults.shortBlockReadAt != 0 && blockReads_ >= faults.shortBlockReadAt &&
      blockReads_ - faults.shortBlockReadAt < faults.shortBlockReads) {
    length = faults.oddReadLength < protocol::kBlockLength ? faults.oddReadLength : protocol::kBlockLength;
  }
  std::uint64_t due = now_us;
  if (faults.stallAtBlockRead != 0 && blockReads_ == faults.stallAtBlockRead) due += faults.stallUs;
  if (faults.surplusByteAtBlockRead != 0 && blockReads_ == faults.surplusByteAtBlockRead) {
    block[length++] = 0x5A;
  }
  const bool tailBefore = faults.tailBeforeBlockRead != 0 && blockReads_ == faults.tailBeforeBlockRead;
  // Repeats the last byte of the block before, so it must come before lastBlockByte_ is
  // overwritten.
  if (tailBefore) answer(lastBlockByte_, due);
  lastBlockByte_ = block[protocol::kBlockLength - 1];
  const bool noisy = faults.noiseBeforeBlockRead != 0 && blockReads_ == faults.noiseBeforeBlockRead;
  if (noisy) {
    answer(0xA5, due);
    answer(0x5A, due);
  }
  // A split answer's tail comes late; the last 2 bytes of 64 (or all of a shorter answer's last 2).
  // The tail before comes with the answer's first bytes; its own last 2 a moment later, so that
  // the read that takes them has one byte more than a block.
  const std::uint64_t tailGap = noisy && faults.lateTailUs != 0                   ? faults.lateTailUs
                                : tailBefore && faults.splitAnswerGapUs == 0 ? kTailBeforeGapUs
                                                                             : faults.splitAnswerGapUs;
  // With a gap, a 64-byte answer sends bytes 0 to 61 at due and the last 2 after the gap. Without
  // one, head equals length and all go together.
  const std::size_t head = tailGap != 0 && length >= 2 ? length - 2 : length;
  for (std::size_t i = 0; i < length; ++i) answer(block[i], i < head ? due : due + tailGap);
  const std::uint64_t last = head < length ? due + tailGap : due;
  if (faults.deafAfterBlockUs != 0) deafUntilUs_ = last + faults.deafAfterBlockUs;
  const bool bankEnd = address_ == protocol::kWindowStart + cart::kBankSize - protocol::kBlockLength;
  // The larger of the two, so that a short deafness at the bank's end does not cut the one after
  // each block.
  if (bankEnd && faults.deafAfterBankEndUs != 0) deafUntilUs_ = std::max(deafUntilUs_, last + faults.deafAfterBankEndUs);
  // This read's own bytes are already queued and still go out; later answers are dropped.
  if (wasErasing && cartridge_.mode() == Cartridge::Mode::Array && config_.faults.silentAfterErase) silent_ = true;
}

// The frame is programmed, address_ moved on and the frame counted before any fault is looked at,
// so a frame whose acknowledge is withheld is in the flash all the same. frames_ is at least 1 by
// then, so a fault set to frame 0 does not match.
void Board::data_frame(std::uint64_t now_us) {
  if (needs_power()) return;
  std::string error;
  if (!cartridge_.program(address_, unit_.data() + 1, protocol::kDataBytesPerFrame, &error)) {
    fail(error);
    return;
  }
  address_ += protocol::kDataBytesPerFrame;
  ++frames_;
  // No acknowledge goes out, and what the sender goes on sending at the fast rate is garbage to
  // receive().
  if (frames_ == config_.faults.fallBackToStartRateAtFrame) {
    rate_ = config_.line.startRate;
    return;
  }
  if (config_.faults.junkForeverAtFrame != 0 && frames_ >= config_.faults.junkForeverAtFrame) {
    junkForever_ = true;
    return;
  }
  if (config_.faults.acksStopAtFrame != 0 && frames_ >= config_.faults.acksStopAtFrame) return;
  std::uint64_t due = now_us + config_.line.programTimeUs;
  if (frames_ == config_.faults.slowFrame) due += config_.faults.slowFrameExtraUs;
  busyUntilUs_ = due;
  // Queued ahead of the acknowledge with the same due time: 5 junk bytes are x, y, z, x, y.
  for (std::uint32_t i = 0; i < config_.faults.junkBeforeAck; ++i) answer(static_cast<std::uint8_t>('x' + (i % 3)), due);
  answer(protocol::kAck, due);
  // A board's USB link can deliver the second acknowledge in a transfer of its own, just after.
  if (frames_ == config_.faults.doubleAckAtFrame) answer(protocol::kAck, due + config_.faults.doubledAckGapUs);
}

void Board::execute(std::uint64_t now_us) {
  // The cartridge's calls take no time of their own, so it must be told before the command reaches
  // it.
  cartridge_.set_now(now_us);
  std::uint8_t command = unit_.front();
  if (!allowed_on_pcb(command)) {
    fail(byte_text("command not taken by this PCB:", command));
    return;
  }
  // The unlock serves only the next command this PCB takes: after unlock and LED bitmap, a blink
  // is refused until a new unlock.
  bool unlockedForThis = unlocked_;
  unlocked_ = false;
  if ((command == protocol::kLedBitmap || command == protocol::kBlink) && !unlockedForThis) {
    fail(byte_text("LED-array command without the unlock number:", command));
    return;
  }
  std::string error;
  switch (command) {
    case protocol::kStop:
    case protocol::kWake:
    case protocol::kPrepare:
      return;
    case protocol::kCartridgeMode: return answer(config_.identity.cartridgeMode, now_us);
    case protocol::kPcbVersion: return answer(config_.identity.pcb, now_us);
    case protocol::kFirmwareVersion: return answer(config_.identity.firmware, now_us);
    case protocol::kPowerState: return answer(powered_ ? 1 : 0, now_us);
    case protocol::kSpeedUp:
      rate_ = config_.line.fastRate;
      return;
    case protocol::kPowerOn:
      powered_ = true;
      return;
    case protocol::kPowerOff:
      // Only a switch-off from powered swaps the cartridge, so a repeated power-off does not use
      // up the next one. The old flash is kept before it is replaced.
      if (powered_ && swaps_ < config_.swappedIn.size()) {
        removed_.push_back(cartridge_.flash());
        cartridge_ = Cartridge(config_.swappedIn[swaps_++]);
      }
      powered_ = false;
      return;
    case protocol::kDoneLed:
      doneLed_ = true;
      return;
    case protocol::kErrorLed:
      errorLed_ = true;
      return;
    case protocol::kBlink:
      blinks_.push_back(unit_[1]);
      return;
    case protocol::kUnlock:
    case protocol::kLedBitmap:
    case protocol::kAddress: {
      std::uint32_t value = 0;
      if (read_number(&value)) execute_number(command, value);
      return;
    }
    case protocol::kWonderSwanSetup:
      needs_power();
      return;
    case protocol::kBlockRead: return block_read(now_us);
    case protocol::kBankSelect:
      if (!needs_power()) cartridge_.select_bank(unit_[1], unit_[2]);
      return;
    case protocol::kFlashCycle: {
      if (needs_power()) return;
      // High byte first: 01 02 03 is address 0x010203.
      std::uint32_t address = static_cast<std::uint32_t>(unit_[1] << 16 | unit_[2] << 8 | unit_[3]);
      std::uint16_t data = static_cast<std::uint16_t>(unit_[4] << 8 | unit_[5]);
      if (!cartridge_.bus_write(address, data, &error)) fail(error);
      return;
    }
    case protocol::kDataFrame: return data_frame(now_us);
    default:
      fail(byte_text("unknown command", command));
      return;
  }
}

// The bytes the board has answered by now, in its order.
std::size_t Board::due_output(std::uint64_t now_us) const {
  std::size_t count = 0;
  while (count < output_.size() && output_[count].first <= now_us) ++count;
  return count;
}

// The latest tick of the adapter's latency timer at or before now, after its last packet: what
// was answered by then has gone out with it. 0 when no tick has come since that packet.
std::uint64_t Board::latency_release_by(std::uint64_t now_us) const {
  const std::uint64_t period = config_.line.latencyTimerUs;
  if (now_us < latencyTickFromUs_ + period) return 0;
  // With a period of 16000 and the last packet at 1000, a call at 40000 gives 1000 + 2 * 16000 =
  // 33000.
  return latencyTickFromUs_ + (now_us - latencyTickFromUs_) / period * period;
}

std::size_t Board::take_output(std::uint8_t* out, std::size_t capacity, std::uint64_t now_us) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t count = 0;
  auto take_due_by = [&](std::uint64_t by, std::size_t most) {
    while (count < most && !output_.empty() && output_.front().first <= by) {
      out[count++] = output_.front().second;
      output_.pop_front();
    }
  };
  if (config_.line.latencyTimerUs == 0 || junkForever_) {
    take_due_by(now_us, capacity);
  } else if (due_output(now_us) >= kAdapterPacketBytes) {
    // A full packet goes at once, and the timer starts again from it.
    take_due_by(now_us, std::min(capacity, kAdapterPacketBytes));
    latencyTickFromUs_ = now_us;
  } else if (const std::uint64_t tick = latency_release_by(now_us); tick != 0 && due_output(tick) > 0) {
    // Only what was due by the tick goes; bytes that fell due since then wait for the next one.
    // The timer then counts from the tick, not from now, which keeps the ticks evenly spaced
    // however late the call comes.
    take_due_by(tick, capacity);
    latencyTickFromUs_ = tick;
  }
  while (junkForever_ && count < capacity) out[count++] = 'j';
  return count;
}

// 0 means output is there at once, UINT64_MAX that none is queued.
std::uint64_t Board::next_output_due() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (junkForever_) return 0;
  if (output_.empty()) return UINT64_MAX;
  const std::uint64_t due = output_.front().first;
  const std::uint64_t period = config_.line.latencyTimerUs;
  if (period == 0) return due;
  if (output_.size() >= kAdapterPacketBytes) return std::min(due, output_[kAdapterPacketBytes - 1].first);
  // The first tick after the last packet that finds the answer there.
  std::uint64_t tick = latencyTickFromUs_ + period;
  // Rounds up to a whole tick: with period 16000, first tick 17000 and due 40000, two periods are
  // added, giving 49000.
  if (tick < due) tick += (due - tick + period - 1) / period * period;
  return tick;
}

BoardSnapshot Board::snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  BoardSnapshot now;
  now.rate = rate_;
  now.powered = powered_;
  now.doneLed = doneLed_;
  now.errorLed = errorLed_;
  now.ledBitmap = ledBitmap_;
  now.blinks = blinks_;
  now.frames = frames_;
  now.flashMode = cartridge_.mode();
  now.chipErases = cartridge_.chip_erases();
  now.sectorErases = cartridge_.sector_erases();
  now.queries = cartridge_.queries();
  now.errors = errors_;
  now.pendingUnit = unit_;
  return now;
}

std::vector<ReceivedUnit> Board::log() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

std::vector<std::vector<std::uint8_t>> Board::removed_flashes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return removed_;
}

std::vector<std::uint8_t> Board::flash() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cartridge_.flash();
}

// Writes from the flash's first byte, past the chip's programming commands. Shorter content leaves
// the rest as it was; longer content is cut at the flash's size.
void Board::set_flash(const std::vector<std::uint8_t>& content) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::uint8_t>& flash = cartridge_.flash();
  std::copy(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(std::min(content.size(), flash.size())),
            flash.begin());
}

}  // namespace sim
