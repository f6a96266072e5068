// Cancellation contexts: a cheap shared handle that says whether the work it guards should stop.
//
// A context ends when it is cancelled, when its deadline passes or when its parent ends; err()
// then gives Canceled or DeadlineExceeded (the parent's error when the parent ended it).
// Blocking work registers onCancel callbacks to unblock itself (close a socket, abort a transfer).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/errors.h"

namespace base {

namespace detail {
struct ContextState;
}

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // Keeps an onCancel callback registered; unregisters it when destroyed or released. When the
  // callback is running on another thread at that moment, waits for it to finish.
  class Registration {
   public:
    Registration() = default;
    ~Registration() { release(); }
    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    void release();

   private:
    friend class Context;
    Registration(std::weak_ptr<detail::ContextState> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
    std::weak_ptr<detail::ContextState> state_;
    std::uint64_t id_ = 0;
  };

  // Ends a context made by withCancel, withTimeout or withDeadline. Safe to call many times and
  // from any thread.
  class CancelFunc {
   public:
    CancelFunc() = default;
    void operator()() const;

   private:
    friend class Context;
    explicit CancelFunc(std::shared_ptr<detail::ContextState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::ContextState> state_;
  };

  // A context that never ends.
  static Context background();

  friend std::pair<Context, CancelFunc> withCancel(const Context& parent);
  friend std::pair<Context, CancelFunc> withDeadline(const Context& parent, Clock::time_point deadline);
  friend std::pair<Context, CancelFunc> withTimeout(const Context& parent, Clock::duration timeout);

  // Empty while the context runs; Canceled or DeadlineExceeded once it has ended.
  Error err() const;
  bool isDone() const;
  void wait() const;
  // Waits at most `limit`; returns whether the context has ended.
  bool waitFor(Clock::duration limit) const;
  // The earliest deadline of this context and its ancestors.
  std::optional<Clock::time_point> deadline() const;

  // Runs `callback` once when the context ends, on the thread that ends it, or at once on this
  // thread when it has already ended. Keep the registration for as long as the callback may run.
  [[nodiscard]] Registration onCancel(std::function<void()> callback) const;

 private:
  explicit Context(std::shared_ptr<detail::ContextState> state) : state_(std::move(state)) {}
  static CancelFunc cancelFor(std::shared_ptr<detail::ContextState> state) { return CancelFunc(std::move(state)); }
  std::shared_ptr<detail::ContextState> state_;
};

std::pair<Context, Context::CancelFunc> withCancel(const Context& parent);
std::pair<Context, Context::CancelFunc> withDeadline(const Context& parent, Context::Clock::time_point deadline);
std::pair<Context, Context::CancelFunc> withTimeout(const Context& parent, Context::Clock::duration timeout);

}  // namespace base
