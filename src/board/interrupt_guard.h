// The interrupt guard: a command or frame on its way to the board is never cut by the interrupt
// handler, since the board would take the power-off command for a byte of the unfinished unit.
#pragma once

#include "board/link.h"

// Marks the bytes sent during its lifetime as one unit.
class SendingUnit {
 public:
  SendingUnit();
  ~SendingUnit();
  SendingUnit(const SendingUnit&) = delete;
  SendingUnit& operator=(const SendingUnit&) = delete;
};

// defer_interrupt_while_sending (declared with the link, which the program's handler reaches):
// A POSIX signal handler runs inside the thread it interrupted, so it cannot wait for that
// thread's unit to finish. When a unit is on its way it returns true, and the unit raises the
// same signal again as soon as its last byte has left.
//
// On Windows the handler has a thread of its own and can wait. It claims the interrupt, so that
// the main flow starts no further unit, waits until the unit on its way (if any) has left, and
// returns false. A second handler on yet another thread waits for good: the first ends the
// process.

// For a test or a fuzz run that plays more than one run in one process.
void reset_interrupt_guard();
