#include "base/spare_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "base/signal.h"

namespace base {
namespace {

using namespace std::chrono_literals;

// Set on a thread once it has run a task of these tests; every task here runs through this.
thread_local bool ranATask = false;

void run(std::function<void()> task) {
  runOnSpareThread([task = std::move(task)] {
    task();
    ranATask = true;
  });
}

// Waits, bounded, until a thread waits for work.
bool someThreadWaits() {
  for (int i = 0; i < 1000 && spareThreadsWaiting() == 0; ++i) std::this_thread::sleep_for(10ms);
  return spareThreadsWaiting() > 0;
}

TEST(SpareThreads, TasksRunAtOnceEvenWhenTheyWaitForEachOther) {
  // Each task waits for all the others to have started: none may wait for a busy thread.
  constexpr int kTasks = 8;
  std::atomic<int> started = 0;
  auto allStarted = std::make_shared<Signal>();
  std::vector<std::shared_ptr<Signal>> finished;
  for (int i = 0; i < kTasks; ++i) {
    auto done = finished.emplace_back(std::make_shared<Signal>());
    run([&started, allStarted, done] {
      if (++started == kTasks) allStarted->close();
      if (allStarted->waitFor(30s)) done->close();
    });
  }
  for (const auto& done : finished) EXPECT_TRUE(done->waitFor(60s));
}

TEST(SpareThreads, AThreadWhoseTaskEndedTakesTheNext) {
  for (int round = 0; round < 3; ++round) {
    Signal ran;
    run([&] { ran.close(); });
    ASSERT_TRUE(ran.waitFor(30s));
    ASSERT_TRUE(someThreadWaits());
    bool reused = false;
    Signal checked;
    run([&] {
      reused = ranATask;
      checked.close();
    });
    ASSERT_TRUE(checked.waitFor(30s));
    EXPECT_TRUE(reused) << "round " << round;
  }
}

}  // namespace
}  // namespace base
