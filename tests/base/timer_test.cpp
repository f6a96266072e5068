/*
 * Checks one-shot timers whose callbacks run on a thread other than the test's. Signals carry the
 * news back with generous limits, so a slow machine delays a test rather than failing it. The
 * value of stop() tells whether the call prevented the callback.
 */
#include "base/timer.h"

#include <gtest/gtest.h>

#include <atomic>

#include "base/signal.h"

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(Timer, FiresOnceAfterItsDelay) {
  Signal fired;
  const auto start = Timer::Clock::now();
  Timer timer(30ms, [&] { fired.close(); });
  ASSERT_TRUE(fired.waitFor(10s));
  EXPECT_GE(Timer::Clock::now() - start, 30ms);
  EXPECT_FALSE(timer.stop());  // already fired
}

TEST(Timer, StoppedTimerNeverFires) {
  std::atomic<bool> fired = false;
  Timer timer(50ms, [&] { fired = true; });
  EXPECT_TRUE(timer.stop());
  EXPECT_FALSE(timer.stop());
  Signal later;
  // Due 50ms after the stopped timer would have fired, so its signal shows that the moment has
  // passed without a fixed sleep.
  Timer probe(100ms, [&] { later.close(); });
  ASSERT_TRUE(later.waitFor(10s));
  EXPECT_FALSE(fired);
}

TEST(Timer, EarlierTimerFiresFirstAndDestructorStops) {
  std::atomic<int> order = 0;
  std::atomic<int> slowSeen = 0, fastSeen = 0;
  Signal bothDone;
  Timer slow(60ms, [&] {
    slowSeen = ++order;
    bothDone.close();
  });
  Timer fast(10ms, [&] { fastSeen = ++order; });
  { Timer dropped(1ms, [&] { order += 100; }); }
  ASSERT_TRUE(bothDone.waitFor(10s));
  // Had the dropped timer run first, order would already be 100 and fast would see 101.
  EXPECT_EQ(fastSeen, 1);
  EXPECT_EQ(slowSeen, 2);
}

TEST(Timer, CallbackMayStopItsOwnTimer) {
  // Declared before the timer, so both signals outlive it and its callback.
  Signal assigned, done;
  Timer timer;
  timer = Timer(1ms, [&] {
    assigned.wait();  // the handle is written on the test's thread
    EXPECT_FALSE(timer.stop());  // already running: nothing to prevent, and no wait for itself
    done.close();
  });
  assigned.close();
  ASSERT_TRUE(done.waitFor(10s));
}

}  // namespace
}  // namespace base
