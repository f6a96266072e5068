/*
 * Runs one-shot callbacks on one detached thread, which the first schedule() starts. Timer holds
 * just an id; schedule() queues the callback by deadline, loop() takes it out when due and runs it
 * with the mutex released, and cancel() erases it or waits for its run to end. The mutex guards
 * all this state, and one condition variable serves both the loop and the waiting cancellers.
 */
#include "base/timer.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace base {
namespace {

// The single thread behind every Timer. It lives for the whole process and is never joined.
class TimerService {
 public:
  static TimerService& instance() {
    // Deliberately leaked: timers may be stopped during static destruction.
    static TimerService* service = new TimerService;
    return *service;
  }

  std::uint64_t schedule(Timer::Clock::time_point when, std::function<void()> callback) {
    std::lock_guard lock(mu_);
    // Ids start at 1, which leaves 0 to mean "no timer" in Timer::id_ and "nothing running" in
    // runningId_.
    const std::uint64_t id = ++lastId_;
    queue_.emplace(Key{when, id}, std::move(callback));
    if (!started_) {
      std::thread([this] { loop(); }).detach();
      started_ = true;
    }
    // The loop may be asleep until a later deadline than this one, so it must wake and look at the
    // queue again.
    cv_.notify_all();
    return id;
  }

  bool cancel(std::uint64_t id) {
    std::unique_lock lock(mu_);
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      if (it->first.id == id) {
        queue_.erase(it);
        return true;
      }
    }
    // A callback that stops its own timer gets past this wait; otherwise the timer thread would
    // wait for itself forever.
    if (runningId_ == id && runningThread_ != std::this_thread::get_id()) {
      cv_.wait(lock, [&] { return runningId_ != id; });
    }
    return false;
  }

 private:
  struct Key {
    Timer::Clock::time_point when;
    std::uint64_t id;
    bool operator<(const Key& other) const {
      // The id breaks ties: equal deadlines fire in scheduling order, and no two keys are equal,
      // so emplace() never drops a callback.
      return when != other.when ? when < other.when : id < other.id;
    }
  };

  void loop() {
    std::unique_lock lock(mu_);
    runningThread_ = std::this_thread::get_id();
    for (;;) {
      if (queue_.empty()) {
        cv_.wait(lock);
        continue;
      }
      const auto first = queue_.begin();
      // A copy: the entry may be cancelled while we sleep.
      const Timer::Clock::time_point when = first->first.when;
      if (Timer::Clock::now() < when) {
        cv_.wait_until(lock, when);
        continue;
      }
      // Set before the lock is released, so that cancel(), finding no queue entry, can tell that
      // the callback is running.
      runningId_ = first->first.id;
      std::function<void()> callback = std::move(first->second);
      queue_.erase(first);
      lock.unlock();
      callback();
      callback = nullptr;  // whatever it captured is released outside the lock
      lock.lock();
      runningId_ = 0;
      cv_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<Key, std::function<void()>> queue_;
  std::uint64_t lastId_ = 0;
  std::uint64_t runningId_ = 0;
  std::thread::id runningThread_;
  bool started_ = false;
};

}  // namespace

Timer::Timer(Clock::duration delay, std::function<void()> callback)
    : Timer(Clock::now() + delay, std::move(callback)) {}

Timer::Timer(Clock::time_point when, std::function<void()> callback)
    : id_(TimerService::instance().schedule(when, std::move(callback))) {}

Timer::~Timer() { stop(); }

Timer::Timer(Timer&& other) noexcept : id_(std::exchange(other.id_, 0)) {}

Timer& Timer::operator=(Timer&& other) noexcept {
  if (this != &other) {
    stop();
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

bool Timer::stop() {
  if (id_ == 0) return false;
  return TimerService::instance().cancel(std::exchange(id_, 0));
}

}  // namespace base
