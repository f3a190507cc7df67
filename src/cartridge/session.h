// The cartridge's session: the one door through which the program begins a cartridge's work and
// ends it.
#pragma once

#include <cstdint>

#include "board/link.h"

// What the session is opened for. A writing's erase readies the bus itself, on each of its
// attempts (and the sample of the banks below before it); a read pass (a compare, a dump) finds
// it ready.
enum class CartridgeWork { Write, Read };

// Powers the cartridge up on the boards that take that and, for a read, readies it for the bus.
void begin_cartridge_work(const BoardLink& link, CartridgeWork work);

// The LED a cartridge's work ends with, on the boards that have them.
enum class CartridgeLight : std::uint8_t { None, Done, Error };

// Ends a cartridge's work: its LED, then, where asked, its power-down, so that it is never
// powered while it is taken out. The single run and each cartridge of a series end here.
void end_cartridge_work(const BoardLink& link, CartridgeLight light, bool power_down);

// The power-down when the run is interrupted: what the board was sending is dropped first.
// Safe in an interrupt handler.
void power_down_at_interrupt(const BoardLink& link);
