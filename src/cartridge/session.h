// The cartridge's session: the one door through which the program begins the cartridge's work.
#pragma once

#include "board/link.h"

// What the session is opened for. A writing's erase readies the bus itself, on each of its
// attempts (and the sample of the banks below before it); a read pass (a compare, a dump) finds
// it ready.
enum class CartridgeWork { Write, Read };

// Powers the cartridge up on the boards that take that and, for a read, readies it for the bus.
void open_cartridge(const BoardLink& link, CartridgeWork work);
