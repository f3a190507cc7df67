// The interrupt guard: no command or frame on its way to the board is cut by the interrupt
// handler. Lock-free atomics only: they are safe in a signal handler, and they order the two
// sides where the handler has a thread of its own.
#include "board/interrupt_guard.h"

#include <atomic>
#include <csignal>

#include "platform/clock.h"
#include "platform/os.h"

namespace {

// How long the main flow sleeps at a claimed interrupt before it looks again; the handler ends
// the process meanwhile, so the figure only bounds the looking.
constexpr std::uint16_t kClaimedInterruptPollMs = 1000;
constexpr std::uint16_t kUnitPollMs = 1;

std::atomic<int> unitOnItsWay{0};
std::atomic<int> interruptHeld{0};     // the signal that came while a unit was on its way
std::atomic<int> interruptClaimed{0};  // a handler on its own thread has started its work
thread_local bool handlingInterrupt = false;  // this thread is that handler
static_assert(std::atomic<int>::is_always_lock_free, "the interrupt guard must not take a lock");

}  // namespace

SendingUnit::SendingUnit() {
  // The unit is marked before the claim is looked at, and the handler claims before it looks at
  // the mark: whichever comes second sees the other, so the handler never sends while a unit is
  // on its way. The handler itself sends its power-off as a unit too.
  for (;;) {
    unitOnItsWay = 1;
    if (interruptClaimed == 0 || handlingInterrupt) return;
    unitOnItsWay = 0;
    platform::sleep_ms(kClaimedInterruptPollMs);
  }
}

SendingUnit::~SendingUnit() {
  unitOnItsWay = 0;
  int held = interruptHeld.exchange(0);
  if (held != 0) std::raise(held);
}

bool defer_interrupt_while_sending(int signal_number) {
  if (!platform::kInterruptHasItsOwnThread) {
    if (unitOnItsWay == 0) return false;
    interruptHeld = signal_number;
    return true;
  }
  if (interruptClaimed.exchange(1) != 0 && !handlingInterrupt) {
    for (;;) platform::sleep_ms(kClaimedInterruptPollMs);
  }
  handlingInterrupt = true;
  while (unitOnItsWay != 0) platform::sleep_ms(kUnitPollMs);
  return false;
}

void reset_interrupt_guard() {
  unitOnItsWay = 0;
  interruptHeld = 0;
  interruptClaimed = 0;
  handlingInterrupt = false;
}
