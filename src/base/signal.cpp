#include "base/signal.h"

namespace base {

bool Signal::close() {
  // Notified under the lock: a waiter that wakes may destroy the signal at once, so close() must
  // not touch it after letting go of the lock.
  std::lock_guard lock(mu_);
  if (closed_) return false;
  closed_ = true;
  cv_.notify_all();
  return true;
}

bool Signal::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

void Signal::wait() const {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return closed_; });
}

bool Signal::waitFor(std::chrono::steady_clock::duration limit) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [this] { return closed_; });
}

}  // namespace base
