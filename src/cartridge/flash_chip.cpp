// The identification attempts: the top bank and the chip's codes shown, an accepted chip erased
// (whole, or the image's sectors) and waited for, anything else tried again.
#include "cartridge/flash_chip.h"

#include <cstring>

#include "board/cartridge_bus.h"
#include "board/protocol.h"
#include "cartridge/chips.h"
#include "cartridge/erase_poll.h"
#include "cartridge/geometry.h"
#include "cartridge/jedec.h"
#include "cartridge/sector_erase.h"

namespace {

constexpr std::uint16_t kReadTopBankPauseMs = kCommandPauseMs + 20;
constexpr CartridgeResult kPortGone{CartridgeEnd::PortGone, true};

BlockRead read_into(const BoardLink& link, ReadBuffer* buffer) {
  return ws_read_block(link, protocol::kWindowStart, buffer->bytes, kBlockBufferSize);
}

// The chip's row from its autoselect codes, after the top bank is shown; nullptr for a chip the
// tool does not take.
const Chip* identify_chip(const BoardLink& link, ReadBuffer* buffer, CartridgeEvents* events) {
  ready_cartridge_bus(link);
  ws_set_bank(link, protocol::kWindowBankRegister, cart::kTopBank, kReadTopBankPauseMs);
  read_into(link, buffer);
  events->top_bank_read(buffer->bytes);

  jedec::send_cycles(link, jedec::kAutoselectEntry);
  delay_ms(kSettlePauseMs);
  ws_flush_rx(link, buffer, events);
  read_into(link, buffer);
  events->ids_read(buffer->bytes);
  std::uint8_t id[kFlashIdLength];
  std::memcpy(id, buffer->bytes, sizeof id);
  jedec::send_cycles(link, jedec::kReset);
  delay_ms(kSettlePauseMs);
  return chip_for_id(id);
}

CartridgeResult erase_whole_chip(const BoardLink& link, const Chip& chip, ReadBuffer* buffer, bool* erase_seen,
                                 CartridgeEvents* events, EraseScope* scope) {
  scope->erasedFrom = 0;
  events->chip_erase_begins();
  jedec::send_cycles(link, jedec::kEraseSetup);
  ws_flash_command(link, jedec::kUnlockAddress1, jedec::kChipEraseCommand);
  delay_ms(kSettlePauseMs);
  ws_set_bank(link, protocol::kWindowBankRegister, 0, kCommandPauseMs);
  ws_flush_rx(link, buffer, events);
  return ws_wait_for_flash_chip_erase_ff(link, 1, chip.times, buffer, erase_seen, events);
}

// One identification attempt; an accepted chip is erased and waited for.
CartridgeResult identify_and_erase_once(const BoardLink& link, ReadBuffer* buffer, bool* erase_seen,
                                        CartridgeEvents* events, EraseScope* scope) {
  const Chip* chip = identify_chip(link, buffer, events);
  // A board that went away answers nothing, which reads as a wrong ID: the retries would go on
  // for ever. A chip that answers wrong on a board still there keeps its retries.
  if (board_port_gone(link)) return kPortGone;
  if (chip == nullptr) {
    events->ids_rejected();
    return kStepDone;
  }
  if (scope->compareWith != nullptr || scope->quick) {
    bool wholeChip = false;
    CartridgeResult result = scope->compareWith != nullptr
                                 ? erase_what_differs(link, *chip, events, scope, &wholeChip)
                                 : erase_image_sectors(link, *chip, events, scope, &wholeChip);
    if (!is_done(result)) return result;
    if (!wholeChip) {
      *erase_seen = true;
      return kStepDone;
    }
  }
  return erase_whole_chip(link, *chip, buffer, erase_seen, events, scope);
}

}  // namespace

CartridgeResult ws_identify_and_erase(const BoardLink& link, CartridgeEvents* events, EraseScope* scope) {
  ReadBuffer buffer;
  bool eraseSeen = false;
  do {
    CartridgeResult result = identify_and_erase_once(link, &buffer, &eraseSeen, events, scope);
    if (!is_done(result)) return result;
  } while (!eraseSeen);
  return kStepDone;
}
