// A queue of tasks for one UI thread that any thread may feed: the console runs its UI from it,
// and the window drains it on its own thread, also after the window is gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace launcherui {

class TaskQueue {
 public:
  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mu_);
      if (closed_) return;
      tasks_.push_back(std::move(task));
    }
    cv_.notify_one();
  }

  // The next task, waiting at most `limit` (without one, until a task comes); empty on time-out.
  std::function<void()> next(std::optional<std::chrono::milliseconds> limit) {
    std::unique_lock lock(mu_);
    const auto ready = [this] { return !tasks_.empty(); };
    if (limit) {
      if (!cv_.wait_for(lock, *limit, ready)) return {};
    } else {
      cv_.wait(lock, ready);
    }
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    return task;
  }

  // Drops what is queued and everything posted from now on.
  void close() {
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(mu_);
    closed_ = true;
    dropped.swap(tasks_);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool closed_ = false;
};

}  // namespace launcherui
