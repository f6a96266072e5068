// Cancels a context when the person at the console presses Ctrl-C (Ctrl-Break on Windows), so a
// long command stops cleanly instead of being killed mid-write.
#pragma once

#include "base/context.h"

namespace sys {

// While it lives, an interrupt calls `cancel` instead of ending the process. One at a time.
class InterruptGuard {
 public:
  explicit InterruptGuard(base::Context::CancelFunc cancel);
  ~InterruptGuard();  // restores the previous handling
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
};

}  // namespace sys
