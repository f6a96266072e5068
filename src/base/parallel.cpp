#include "base/parallel.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace base {

Error forEachInParallel(const Context& ctx, std::size_t count, std::size_t threads, const IndexedJob& job) {
  auto [jobCtx, cancel] = base::withCancel(ctx);
  std::mutex mu;
  std::size_t next = 0;  // guarded by mu
  Error firstError;      // guarded by mu
  const auto fail = [&](Error err) {
    {
      std::lock_guard lock(mu);
      if (firstError) return;
      firstError = std::move(err);
    }
    cancel();
  };
  const auto work = [&] {
    for (;;) {
      std::size_t index = 0;
      {
        std::lock_guard lock(mu);
        if (firstError || next == count) return;
        index = next++;
      }
      // Checked before every job, so an ended context starts nothing more.
      if (Error ended = jobCtx.err()) return fail(std::move(ended));
      if (Error err = job(jobCtx, index)) return fail(std::move(err));
    }
  };

  std::vector<std::thread> helpers;
  const std::size_t wanted = std::min(threads, count);
  for (std::size_t i = 1; i < wanted; ++i) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads only make it slower
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  cancel();
  return firstError;
}

}  // namespace base
