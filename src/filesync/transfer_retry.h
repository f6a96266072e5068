// How one file is tried again after a fault that may pass, while the other transfers go on: a
// few tries in a row that bring no new byte, with a pause that doubles after each (or the wait
// the server asked for, within a bound). A try that got the file further starts the count over,
// so a large file on a flaky link keeps going as long as it keeps moving; a try that stalled must
// have got it a stall's floor further than any try before, so a file that trickles comes to an end.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "base/context.h"
#include "base/errors.h"
#include "filesync/transfer_stall.h"

namespace launcher {

// Waits `pause` unless the context ends first; gives the context's error when it ended.
using PauseFunc = std::function<base::Error(const base::Context& ctx, std::chrono::milliseconds pause)>;

base::Error pauseUnlessEnded(const base::Context& ctx, std::chrono::milliseconds pause);

struct RetryPolicy {
  int tries = 5;                                  // fruitless tries of one file in a row
  std::chrono::milliseconds firstPause{1000};     // doubled after every fruitless try
  std::chrono::milliseconds longestPause{30000};  // also the most of a server's Retry-After taken
  PauseFunc pause = pauseUnlessEnded;
  StallLimits stall{};  // when one try of the file counts as stalled
};

// The tries of one file.
class FileRetries {
 public:
  explicit FileRetries(const RetryPolicy& policy) : policy_(policy), nextPause_(policy.firstPause) {}

  // After a failed try, with `reached` the most bytes of the file ever on disk: the pause before
  // the next try, or none when the failure is final.
  std::optional<std::chrono::milliseconds> pauseAfter(const base::Error& err, std::int64_t reached);

 private:
  const RetryPolicy& policy_;
  std::chrono::milliseconds nextPause_;
  int fruitless_ = 0;
  std::int64_t reached_ = 0;
};

}  // namespace launcher
