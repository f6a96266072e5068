/*
 * Passes cancellation and deadlines from parent contexts to their children. Handles share a
 * ContextState, and a child registers a callback on its parent; the parent's end, the child's
 * timer or its CancelFunc all lead to end(), where the first reason wins and the callbacks run.
 * The mutex guards the outcome and the callbacks but is released while a callback runs.
 */
#include "base/context.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "base/timer.h"

namespace base {

namespace detail {

struct ContextState {
  explicit ContextState(bool canEnd_) : canEnd(canEnd_) {}

  const bool canEnd;  // false only for the background context
  std::optional<Context::Clock::time_point> deadline;

  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  Error err;
  std::map<std::uint64_t, std::function<void()>> callbacks;
  std::uint64_t lastId = 0;
  std::uint64_t runningId = 0;  // the callback being run by end(), if any
  std::thread::id runningThread;

  // Released with the state: the link to the parent and the deadline timer.
  Context::Registration parentLink;
  Timer deadlineTimer;

  void end(const Error& reason) {
    std::unique_lock lock(mu);
    if (done) return;
    done = true;
    err = reason;
    cv.notify_all();
    while (!callbacks.empty()) {
      // Ids only grow, so callbacks run in order of registration. Each leaves the map first and
      // runs unlocked, because it may call back into this context: a child's callback calls err(),
      // which takes the same mutex.
      auto first = callbacks.begin();
      std::function<void()> callback = std::move(first->second);
      runningId = first->first;
      runningThread = std::this_thread::get_id();
      callbacks.erase(first);
      lock.unlock();
      callback();
      // Destroys the captures while unlocked and before runningId is cleared, so a thread waiting
      // in unregister resumes only once they are gone.
      callback = nullptr;
      lock.lock();
      runningId = 0;
      cv.notify_all();
    }
  }

  // After this returns, the callback neither runs nor will run, so its owner may free what it
  // uses. The exception is a call from within the callback itself, where waiting would deadlock.
  void unregister(std::uint64_t id) {
    std::unique_lock lock(mu);
    if (callbacks.erase(id) > 0) return;
    if (runningId == id && runningThread != std::this_thread::get_id()) {
      cv.wait(lock, [&] { return runningId != id; });
    }
  }
};

}  // namespace detail

using detail::ContextState;

Context::Registration::Registration(Registration&& other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}

Context::Registration& Context::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    // Drops the old callback first, which may wait for it to finish on another thread.
    release();
    state_ = std::move(other.state_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void Context::Registration::release() {
  if (id_ == 0) return;
  if (auto state = state_.lock()) state->unregister(id_);
  id_ = 0;
  state_.reset();
}

void Context::CancelFunc::operator()() const {
  if (state_) state_->end(errors::Canceled());
}

Context Context::background() {
  static const auto state = std::make_shared<ContextState>(false);
  return Context(state);
}

Error Context::err() const {
  std::lock_guard lock(state_->mu);
  return state_->err;
}

bool Context::isDone() const {
  std::lock_guard lock(state_->mu);
  return state_->done;
}

void Context::wait() const {
  std::unique_lock lock(state_->mu);
  state_->cv.wait(lock, [&] { return state_->done; });
}

bool Context::waitFor(Clock::duration limit) const {
  std::unique_lock lock(state_->mu);
  return state_->cv.wait_for(lock, limit, [&] { return state_->done; });
}

// Needs no lock: the deadline is set before the new state is shared and doesn't change afterwards.
std::optional<Context::Clock::time_point> Context::deadline() const { return state_->deadline; }

Context::Registration Context::onCancel(std::function<void()> callback) const {
  // The background context never ends, so storing callbacks would only make its shared state grow.
  if (!state_->canEnd) return {};
  std::unique_lock lock(state_->mu);
  // On a context already ended, the callback runs here, on the caller's thread and before onCancel
  // returns. The lock is released first because the callback may call err().
  if (state_->done) {
    lock.unlock();
    callback();
    return {};
  }
  const std::uint64_t id = ++state_->lastId;
  state_->callbacks.emplace(id, std::move(callback));
  return Registration(state_, id);
}

namespace {

// A new child of `parent` that ends with it, taking over the parent's error.
std::shared_ptr<ContextState> childOf(const Context& parent, std::optional<Context::Clock::time_point> deadline) {
  auto child = std::make_shared<ContextState>(true);
  child->deadline = deadline;
  std::weak_ptr<ContextState> weakChild = child;
  // The parent's error is read when it ends, through a copy of the handle kept in the callback;
  // the callback is dropped when either side ends, so no cycle outlives them.
  child->parentLink = parent.onCancel([weakChild, parent] {
    if (auto state = weakChild.lock()) state->end(parent.err());
  });
  return child;
}

}  // namespace

std::pair<Context, Context::CancelFunc> withCancel(const Context& parent) {
  auto state = childOf(parent, parent.deadline());
  return {Context(state), Context::cancelFor(state)};
}

std::pair<Context, Context::CancelFunc> withDeadline(const Context& parent, Context::Clock::time_point deadline) {
  // A parent that ends no later makes a second timer pointless: with 5 s left on the parent and 10
  // s asked, the child reports and follows the 5 s.
  if (const auto inherited = parent.deadline(); inherited && *inherited <= deadline) return withCancel(parent);
  auto state = childOf(parent, deadline);
  if (deadline <= Context::Clock::now()) {
    // Ends before the handle is returned, so the caller sees the error at once; if the parent had
    // already ended, its error stays.
    state->end(errors::DeadlineExceeded());
  } else {
    // The state owns the timer, so a strong reference in the timer's callback would form a cycle
    // and keep the state alive.
    std::weak_ptr<ContextState> weak = state;
    Timer timer(deadline, [weak] {
      if (auto alive = weak.lock()) alive->end(errors::DeadlineExceeded());
    });
    std::lock_guard lock(state->mu);
    state->deadlineTimer = std::move(timer);
  }
  return {Context(state), Context::cancelFor(state)};
}

std::pair<Context, Context::CancelFunc> withTimeout(const Context& parent, Context::Clock::duration timeout) {
  return withDeadline(parent, Context::Clock::now() + timeout);
}

}  // namespace base
