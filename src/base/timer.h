// A one-shot timer that can be stopped before it fires.
//
// Every timer of the process is served by one shared thread, so callbacks must be short: a
// callback that has real work to do starts a task of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace base {

class Timer {
 public:
  using Clock = std::chrono::steady_clock;

  Timer() = default;
  // Calls `callback` once, on the timer thread, after `delay`.
  Timer(Clock::duration delay, std::function<void()> callback);
  Timer(Clock::time_point when, std::function<void()> callback);
  ~Timer();  // stops the timer

  Timer(Timer&& other) noexcept;
  Timer& operator=(Timer&& other) noexcept;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Prevents the callback from running. Returns true when it had not started yet. When the
  // callback is running on another thread, waits for it to finish, so that what it uses may be
  // released after stop() returns.
  bool stop();

 private:
  std::uint64_t id_ = 0;
};

}  // namespace base
