#include "filesync/transfer_stall.h"

#include <atomic>
#include <mutex>

#include "base/timer.h"
#include "filesync/transfer_faults.h"

namespace launcher {
namespace {

// Ends its context at the end of the first window that brought too little. The counts are kept
// by the transfer's thread and taken by the timer's at each window's end.
class StallWatch {
 public:
  StallWatch(const base::Context& parent, const StallLimits& limits) : limits_(limits) {
    auto [ctx, cancel] = base::withCancel(parent);
    ctx_ = std::move(ctx);
    cancel_ = std::move(cancel);
    std::lock_guard lock(mu_);
    armLocked();
  }
  ~StallWatch() {
    base::Timer last;
    {
      std::lock_guard lock(mu_);
      ended_ = true;
      last = std::move(timer_);
    }
    last.stop();  // waits for a window's end that is running
  }
  StallWatch(const StallWatch&) = delete;
  StallWatch& operator=(const StallWatch&) = delete;

  const base::Context& context() const { return ctx_; }
  void moved(std::size_t bytes) { moved_.fetch_add(static_cast<std::int64_t>(bytes), std::memory_order_relaxed); }
  bool stalled() const { return stalled_.load(); }

 private:
  void armLocked() {
    timer_ = base::Timer(limits_.window, [this] { windowEnded(); });
  }

  void windowEnded() {
    {
      std::lock_guard lock(mu_);
      if (ended_) return;
      if (moved_.exchange(0, std::memory_order_relaxed) >= limits_.floorBytes) {
        armLocked();  // on the timer's own thread: replacing the timer that runs this is safe
        return;
      }
      stalled_ = true;
    }
    cancel_();
  }

  const StallLimits limits_;
  base::Context ctx_ = base::Context::background();
  base::Context::CancelFunc cancel_;
  std::atomic<std::int64_t> moved_{0};
  std::atomic<bool> stalled_{false};
  std::mutex mu_;
  base::Timer timer_;   // guarded by mu_
  bool ended_ = false;  // guarded by mu_
};

}  // namespace

base::Error fetchUnlessStalled(const base::Context& ctx, sys::HttpClient& client, const sys::HttpRequest& request,
                               const StallLimits& limits, const sys::HttpHeadFunc& onHead,
                               const sys::HttpBodyFunc& onBody) {
  StallWatch watch(ctx, limits);
  base::Error err = client.fetch(watch.context(), request, onHead, [&](std::string_view chunk) {
    watch.moved(chunk.size());
    return onBody(chunk);
  });
  // Only the watch's own end becomes a stall: a callback's error or the caller's end stays theirs.
  if (err && watch.stalled() && !ctx.err() && base::errors::is(err, base::ErrorKind::Canceled)) {
    return newStallError(limits.window, limits.floorBytes);
  }
  return err;
}

}  // namespace launcher
