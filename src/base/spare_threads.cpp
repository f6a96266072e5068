#include "base/spare_threads.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace base {
namespace {

// Long enough to bridge the gaps between the requests of one piece of work.
constexpr auto kWaitForWork = std::chrono::seconds(10);
// More than this many idle threads at once serve no burst the program makes.
constexpr std::size_t kMaxWaiting = 32;

struct SparePool {
  std::mutex mu;
  std::condition_variable workCame;
  std::deque<std::function<void()>> tasks;  // guarded by mu: handed over, not yet taken
  std::size_t waiting = 0;                  // guarded by mu: threads waiting for a task
};

SparePool& sparePool() {
  // Never destroyed: waiting threads may still use it while the program exits.
  static auto* const pool = new SparePool;
  return *pool;
}

void serve(std::function<void()> task) {
  SparePool& pool = sparePool();
  for (;;) {
    task();
    task = nullptr;  // what the task holds is released before the thread waits
    std::unique_lock lock(pool.mu);
    if (pool.waiting == kMaxWaiting) return;
    ++pool.waiting;
    const bool came = pool.workCame.wait_for(lock, kWaitForWork, [&] { return !pool.tasks.empty(); });
    --pool.waiting;
    if (!came) return;
    task = std::move(pool.tasks.front());
    pool.tasks.pop_front();
  }
}

}  // namespace

void runOnSpareThread(std::function<void()> task) {
  SparePool& pool = sparePool();
  {
    std::lock_guard lock(pool.mu);
    // A waiting thread leaves only once no task is left, so each of these is sure to be taken.
    if (pool.waiting > pool.tasks.size()) {
      pool.tasks.push_back(std::move(task));
      pool.workCame.notify_one();
      return;
    }
  }
  std::thread(serve, std::move(task)).detach();
}

std::size_t spareThreadsWaiting() {
  SparePool& pool = sparePool();
  std::lock_guard lock(pool.mu);
  return pool.waiting;
}

}  // namespace base
