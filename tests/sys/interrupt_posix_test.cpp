#include "sys/interrupt.h"

#include <gtest/gtest.h>

#include <csignal>

namespace sys {
namespace {

TEST(InterruptGuard, CtrlCCancelsInsteadOfEndingTheProcess) {
  auto [ctx, cancel] = base::withCancel(base::Context::background());
  {
    const InterruptGuard guard(cancel);
    ASSERT_EQ(std::raise(SIGINT), 0);
    EXPECT_TRUE(ctx.waitFor(std::chrono::seconds(30)));
  }
  EXPECT_TRUE(base::errors::is(ctx.err(), base::errors::Canceled()));

  // A second guard works the same once the first is gone.
  auto [second, cancelSecond] = base::withCancel(base::Context::background());
  const InterruptGuard guard(cancelSecond);
  ASSERT_EQ(std::raise(SIGINT), 0);
  EXPECT_TRUE(second.waitFor(std::chrono::seconds(30)));
}

}  // namespace
}  // namespace sys
