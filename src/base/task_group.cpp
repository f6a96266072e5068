/*
 * Runs each task on a thread of its own and joins threads only after releasing mu_, so a task
 * still running can itself call spawn while another thread waits for it.
 */
#include "base/task_group.h"

#include <utility>

namespace base {

void TaskGroup::spawn(std::function<void()> task) {
  std::list<Entry> reaped;
  {
    std::lock_guard lock(mu_);
    for (auto it = tasks_.begin(); it != tasks_.end();) {
      // Taken before the splice, which moves the node into reaped; following it afterwards would
      // walk that list instead.
      auto next = std::next(it);
      if (it->finished->load() && it->thread.get_id() != std::this_thread::get_id()) {
        reaped.splice(reaped.end(), tasks_, it);
      }
      it = next;
    }
    auto finished = std::make_shared<std::atomic<bool>>(false);
    tasks_.push_back({std::thread([task = std::move(task), finished] {
                        task();
                        finished->store(true);
                      }),
                      finished});
  }
  // These have returned from their work, so joining them takes no time.
  for (Entry& done : reaped) done.thread.join();
}

void TaskGroup::joinAll() {
  for (;;) {
    std::list<Entry> batch;
    {
      std::lock_guard lock(mu_);
      if (tasks_.empty()) return;
      batch.swap(tasks_);
    }
    for (Entry& task : batch) task.thread.join();
  }
}

}  // namespace base
