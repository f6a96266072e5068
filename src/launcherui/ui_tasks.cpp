/*
 * Ties background tasks to their owner's life: the destructor cancels their context before joining
 * them, and guardedPost drops an outcome once alive_ is gone.
 */
#include "launcherui/ui_tasks.h"

#include <tuple>
#include <utility>

namespace launcherui {

UiTasks::UiTasks(PostFunc post) : post_(std::move(post)), ctx_(base::Context::background()) {
  std::tie(ctx_, cancel_) = base::withCancel(ctx_);
}

UiTasks::~UiTasks() {
  cancel_();
  tasks_.joinAll();
}

UiTasks::PostFunc UiTasks::guardedPost() const {
  return [post = post_, alive = std::weak_ptr<int>(alive_)](std::function<void()> task) {
    post([alive, task = std::move(task)] {
      if (alive.lock()) task();
    });
  };
}

}  // namespace launcherui
