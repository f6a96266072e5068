#include "filesync/transfer_retry.h"

#include <algorithm>

#include "filesync/transfer_faults.h"

namespace launcher {

base::Error pauseUnlessEnded(const base::Context& ctx, std::chrono::milliseconds pause) {
  return ctx.waitFor(pause) ? ctx.err() : base::Error();
}

std::optional<std::chrono::milliseconds> FileRetries::pauseAfter(const base::Error& err, std::int64_t reached) {
  if (!isTransientFault(err)) return std::nullopt;
  const std::int64_t further = base::errors::as<stallError>(err) ? policy_.stall.floorBytes : 1;
  if (reached >= reached_ + further) {
    reached_ = reached;
    fruitless_ = 0;
    nextPause_ = policy_.firstPause;
  }
  if (++fruitless_ >= policy_.tries) return std::nullopt;
  std::chrono::milliseconds pause = nextPause_;
  nextPause_ = std::min(nextPause_ * 2, policy_.longestPause);
  if (const auto asked = retryAfterOf(err)) {
    pause = std::min<std::chrono::milliseconds>(*asked, policy_.longestPause);
  }
  return pause;
}

}  // namespace launcher
