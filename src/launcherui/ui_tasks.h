// The background tasks of an object that lives on a UI thread (the window's controller, the
// options panel): each runs on a thread of its own under a context that ends with the owner, and
// hands its outcome back to the UI thread, where it runs only while the owner still lives. The
// owner destroys this on the UI thread, so an outcome is never run half-way through its end.
#pragma once

#include <functional>
#include <memory>

#include "base/context.h"
#include "base/task_group.h"

namespace launcherui {

class UiTasks {
 public:
  // Queues a task for the UI thread; callable from any thread, also after the UI has ended.
  using PostFunc = std::function<void(std::function<void()>)>;

  explicit UiTasks(PostFunc post);
  // Ends the context and waits for every task.
  ~UiTasks();
  UiTasks(const UiTasks&) = delete;
  UiTasks& operator=(const UiTasks&) = delete;

  // Ended when this goes; the tasks' requests run under it.
  const base::Context& context() const { return ctx_; }
  void spawn(std::function<void()> task) { tasks_.spawn(std::move(task)); }
  // Runs `task` on the UI thread, unless the owner is gone by then. Any thread.
  void toUI(std::function<void()> task) const { guardedPost()(std::move(task)); }
  // The same as a function of its own, for callers that may outlive the owner.
  PostFunc guardedPost() const;

 private:
  const PostFunc post_;
  base::Context ctx_;
  base::Context::CancelFunc cancel_;
  // Posted tasks check it on the UI thread, where the owner is also destroyed.
  const std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  base::TaskGroup tasks_;
};

}  // namespace launcherui
