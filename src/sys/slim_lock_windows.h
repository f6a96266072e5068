// A mutex and a condition variable over the system's slim reader/writer locks, for objects made
// per request. The C library's std::condition_variable creates two kernel semaphores on its first
// wait, behind one spin lock for the whole process; under Wine each creation is a call to the
// Wine server, and with a dozen transfers starting requests at once the spinning threads starve
// the one holding the lock. These need no setup at all.
#pragma once

#include "sys/windows_text.h"  // first: sets up <windows.h>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace sys::detail {

class SlimMutex {
 public:
  SlimMutex() = default;
  SlimMutex(const SlimMutex&) = delete;
  SlimMutex& operator=(const SlimMutex&) = delete;

  void lock() { AcquireSRWLockExclusive(&lock_); }
  bool try_lock() { return TryAcquireSRWLockExclusive(&lock_) != 0; }
  void unlock() { ReleaseSRWLockExclusive(&lock_); }

 private:
  friend class SlimCondition;
  SRWLOCK lock_ = SRWLOCK_INIT;
};

// Waits with a std::unique_lock on a SlimMutex, as std::condition_variable does on a std::mutex.
class SlimCondition {
 public:
  SlimCondition() = default;
  SlimCondition(const SlimCondition&) = delete;
  SlimCondition& operator=(const SlimCondition&) = delete;

  void notify_all() { WakeAllConditionVariable(&condition_); }

  template <class Ready>
  void wait(std::unique_lock<SlimMutex>& lock, Ready ready) {
    while (!ready()) sleep(lock, INFINITE);
  }

  // Gives ready() as it stands when the wait ends, at `until` at the latest.
  template <class Clock, class Duration, class Ready>
  bool wait_until(std::unique_lock<SlimMutex>& lock, std::chrono::time_point<Clock, Duration> until, Ready ready) {
    while (!ready()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) return ready();
      // INFINITE is one more than the longest finite wait.
      sleep(lock, static_cast<DWORD>(std::min<long long>(left.count(), INFINITE - 1)));
    }
    return true;
  }

 private:
  void sleep(std::unique_lock<SlimMutex>& lock, DWORD ms) {
    SleepConditionVariableSRW(&condition_, &lock.mutex()->lock_, ms, 0);
  }

  CONDITION_VARIABLE condition_ = CONDITION_VARIABLE_INIT;
};

}  // namespace sys::detail
