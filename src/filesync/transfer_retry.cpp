#include "filesync/transfer_retry.h"

#include <algorithm>

#include "filesync/transfer_faults.h"

namespace launcher {

base::Error pauseUnlessEnded(const base::Context& ctx, std::chrono::milliseconds pause) {
  return ctx.waitFor(pause) ? ctx.err() : base::Error();
}

std::optional<std::chrono::milliseconds> FileRetries::pauseAfter(const base::Error& err, std::int64_t reached) {
  if (!isTransientFault(err)) return std::nullopt;
  // A stalled try must have got the file a floor further than any before it: the bytes a trickle
  // lets through keep no file going.
  const std::int64_t needed = base::errors::as<stallError>(err) ? policy_.stall.floorBytes : 1;
  if (reached - reached_ >= needed) {
    fruitless_ = 0;
    nextPause_ = policy_.firstPause;
  }
  reached_ = std::max(reached_, reached);
  if (++fruitless_ >= policy_.tries) return std::nullopt;
  std::chrono::milliseconds pause = nextPause_;
  nextPause_ = std::min(nextPause_ * 2, policy_.longestPause);
  if (const auto asked = retryAfterOf(err)) {
    pause = std::min<std::chrono::milliseconds>(*asked, policy_.longestPause);
  }
  return pause;
}

}  // namespace launcher
