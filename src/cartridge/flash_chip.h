// The cartridge's flash chip: its identification, and its erase before the writing (the whole
// chip, or the image's sectors alone), repeated until an erase has been seen through.
#pragma once

#include "board/link.h"
#include "cartridge/erase_scope.h"
#include "cartridge/events.h"

// Identifies the chip and erases what the scope asks; repeats until an erase has been seen
// through. Ends with EraseTimedOut when an erase does not finish.
CartridgeResult ws_identify_and_erase(const BoardLink& link, CartridgeEvents* events, EraseScope* scope);
