// A "done" flag that is closed once and can be waited for from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace base {

class Signal {
 public:
  // Closes the signal; returns false when it was already closed.
  bool close();
  bool closed() const;
  void wait() const;
  // Waits at most `limit`; returns whether the signal is closed.
  bool waitFor(std::chrono::steady_clock::duration limit) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool closed_ = false;
};

}  // namespace base
