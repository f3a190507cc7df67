// The interrupt guard: an interrupt that comes while a unit is on its way acts only once the unit
// has left.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "platform/os.h"
#include "board/interrupt_guard.h"

namespace {

// Atomic because they are changed from a signal handler.
std::atomic<int> interruptsSeen{0};
std::atomic<int> seenWhileDeferred{0};

class InterruptGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The guard's state is global to the process, so it is cleared before and after each test.
    reset_interrupt_guard();
    interruptsSeen = 0;
    seenWhileDeferred = 0;
  }
  void TearDown() override {
    std::signal(SIGINT, SIG_DFL);
    reset_interrupt_guard();
  }
};

// A true result means that the guard has kept the signal, so the handler must return without
// acting; it is called again once the unit has left.
void handler_that_asks_the_guard(int) {
  if (defer_interrupt_while_sending(SIGINT)) {
    ++seenWhileDeferred;
    return;
  }
  ++interruptsSeen;
}

TEST_F(InterruptGuardTest, WithNoUnitOnItsWayTheHandlerGoesAhead) {
  EXPECT_FALSE(defer_interrupt_while_sending(SIGINT));
}

TEST_F(InterruptGuardTest, ASignalDuringAUnitActsWhenTheUnitHasLeftAndOnlyThen) {
  // A handler that runs in the interrupted thread cannot wait for the unit, because the sender
  // stands still until it returns. It therefore defers, while a handler on its own thread blocks.
  if (platform::kInterruptHasItsOwnThread) GTEST_SKIP() << "the handler has a thread of its own here";
  std::signal(SIGINT, handler_that_asks_the_guard);
  {
    SendingUnit unit;
    std::raise(SIGINT);
    EXPECT_EQ(seenWhileDeferred, 1);
    EXPECT_EQ(interruptsSeen, 0) << "nothing may act while the unit is on its way";
  }
  EXPECT_EQ(interruptsSeen, 1) << "raised again as the unit left";
  { SendingUnit next; }
  EXPECT_EQ(interruptsSeen, 1) << "a held interrupt is raised once";
}

TEST_F(InterruptGuardTest, AHandlerOnItsOwnThreadWaitsForTheUnitOnItsWay) {
  if (!platform::kInterruptHasItsOwnThread) GTEST_SKIP() << "the handler runs in the interrupted thread here";
  std::atomic<bool> unitLeft{false};
  std::atomic<bool> handlerWentAhead{false};
  std::atomic<bool> sawUnitLeft{false};
  std::thread handler;
  {
    SendingUnit unit;
    handler = std::thread([&] {
      EXPECT_FALSE(defer_interrupt_while_sending(SIGINT));
      sawUnitLeft = unitLeft.load();
      handlerWentAhead = true;
    });
    // Gives the handler time to reach the guard. A slow start only weakens the check and cannot
    // make it fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(handlerWentAhead) << "the handler must wait while the unit is on its way";
    // Set before the unit is destroyed, so a handler released by that destruction must see it as
    // true.
    unitLeft = true;
  }
  // The join stands outside the block: inside it, the handler would wait for the unit and the unit
  // for the handler.
  handler.join();
  EXPECT_TRUE(sawUnitLeft);
}

}  // namespace
