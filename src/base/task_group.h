// Background tasks, each on a thread of its own: finished threads are joined when the next task
// starts, and joinAll() waits for the rest, so no task outlives its owner (the engine, the window).
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace base {

class TaskGroup {
 public:
  TaskGroup() = default;
  ~TaskGroup() { joinAll(); }
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  void spawn(std::function<void()> task);
  // Waits for every task, including those that running tasks start meanwhile. Not from a task.
  void joinAll();

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };

  std::mutex mu_;
  std::list<Entry> tasks_;  // guarded by mu_
};

}  // namespace base
