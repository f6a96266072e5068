/*
 * Tests how contexts end, by cancel, by deadline or through their parent, and how callbacks
 * registered with onCancel behave around that end. The threaded cases order their steps with
 * Signal, whose own test comes last. Short timeouts are meant to expire, while those of an hour
 * must never be the reason a context ends.
 */
#include "base/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/signal.h"

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(Context, BackgroundNeverEnds) {
  const Context ctx = Context::background();
  EXPECT_FALSE(ctx.err());
  EXPECT_FALSE(ctx.isDone());
  EXPECT_FALSE(ctx.waitFor(1ms));
  EXPECT_FALSE(ctx.deadline());
}

// The grandchild's own hour cannot have passed, so its "context canceled" must have come down from
// the child.
TEST(Context, CancelEndsTheContextAndItsChildrenButNotItsParent) {
  auto [parent, cancelParent] = withCancel(Context::background());
  auto [child, cancelChild] = withCancel(parent);
  auto [grandchild, cancelGrandchild] = withTimeout(child, 1h);

  cancelChild();
  EXPECT_TRUE(errors::is(child.err(), errors::Canceled()));
  // Ten seconds is only an upper bound; the wait returns as soon as the context ends.
  EXPECT_TRUE(grandchild.waitFor(10s));
  EXPECT_EQ(grandchild.err().message(), "context canceled");
  EXPECT_FALSE(parent.err());

  cancelChild();  // again: no effect
  cancelParent();
  EXPECT_TRUE(parent.isDone());
}

TEST(Context, DeadlinePassesWithItsOwnError) {
  auto [ctx, cancel] = withTimeout(Context::background(), 20ms);
  ctx.wait();
  EXPECT_TRUE(errors::is(ctx.err(), errors::DeadlineExceeded()));
  EXPECT_TRUE(errors::is(ctx.err(), ErrorKind::DeadlineExceeded));
  cancel();  // a cancel after the deadline keeps the deadline's error
  EXPECT_TRUE(errors::is(ctx.err(), errors::DeadlineExceeded()));
}

// The child asks for an hour but gets the parent's 20 ms deadline, and so ends with the deadline
// error rather than a cancel.
TEST(Context, ChildTakesTheEarlierDeadlineAndTheParentsError) {
  auto [parent, cancelParent] = withTimeout(Context::background(), 20ms);
  auto [child, cancelChild] = withTimeout(parent, 1h);
  ASSERT_TRUE(child.deadline());
  EXPECT_EQ(*child.deadline(), *parent.deadline());
  child.wait();
  EXPECT_TRUE(errors::is(child.err(), errors::DeadlineExceeded()));
}

TEST(Context, DeadlineAlreadyPastEndsAtOnce) {
  auto [ctx, cancel] = withDeadline(Context::background(), Context::Clock::now() - 1s);
  EXPECT_TRUE(ctx.isDone());
  EXPECT_TRUE(errors::is(ctx.err(), errors::DeadlineExceeded()));
}

TEST(Context, OnCancelRunsOnceAndAtOnceWhenAlreadyEnded) {
  auto [ctx, cancel] = withCancel(Context::background());
  std::atomic<int> runs = 0;
  // The registration has to stay in scope, because destroying it withdraws the callback.
  auto registration = ctx.onCancel([&] { ++runs; });
  cancel();
  cancel();
  EXPECT_EQ(runs, 1);

  // The context has already ended, so the callback runs inside this call and the count can be
  // checked without waiting.
  auto late = ctx.onCancel([&] { ++runs; });
  EXPECT_EQ(runs, 2);
}

TEST(Context, ReleasedRegistrationNeverRuns) {
  auto [ctx, cancel] = withCancel(Context::background());
  bool ran = false;
  { auto registration = ctx.onCancel([&] { ran = true; }); }
  cancel();
  EXPECT_FALSE(ran);
}

TEST(Context, ReleaseWaitsForACallbackRunningElsewhere) {
  auto [ctx, cancel] = withCancel(Context::background());
  Signal entered, mayLeave;
  std::atomic<bool> finished = false;
  auto registration = ctx.onCancel([&] {
    entered.close();
    mayLeave.wait();
    finished = true;
  });
  std::thread canceller([&] { cancel(); });
  // Without this wait, release() could withdraw the callback before it started, and finished would
  // stay false.
  entered.wait();
  std::thread releaser([&] { registration.release(); });
  mayLeave.close();
  // The canceller is joined only after the check, so release() alone has to guarantee that the
  // callback finished.
  releaser.join();
  EXPECT_TRUE(finished);  // release() returned only after the callback did
  canceller.join();
}

// Two cancels and a 1 ms deadline race to end each context; whichever wins, the callback may run
// only once. Repeated rounds vary the timing.
TEST(Context, CancelFromManyThreadsAtOnce) {
  for (int round = 0; round < 20; ++round) {
    auto [ctx, cancel] = withTimeout(Context::background(), 1ms);
    std::atomic<int> runs = 0;
    auto registration = ctx.onCancel([&] { ++runs; });
    std::thread a([&, c = cancel] { c(); });
    std::thread b([&, c = cancel] { c(); });
    a.join();
    b.join();
    ctx.wait();
    EXPECT_EQ(runs, 1);
  }
}

TEST(Signal, ClosesOnceAndWakesWaiters) {
  Signal signal;
  EXPECT_FALSE(signal.waitFor(1ms));
  std::thread waiter([&] { signal.wait(); });
  // Only the call that closes the signal returns true. The waiter may arrive before or after it
  // and gets through either way.
  EXPECT_TRUE(signal.close());
  EXPECT_FALSE(signal.close());
  waiter.join();
  EXPECT_TRUE(signal.closed());
  EXPECT_TRUE(signal.waitFor(0s));
}

}  // namespace
}  // namespace base
