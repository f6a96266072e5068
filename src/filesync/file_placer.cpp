/*
 * Queues checked part files and runs placePart on them from up to `threads_` workers. place()
 * starts a worker only while fewer are running. Each worker takes jobs until the queue is empty
 * and signs off under the lock that showed it empty, so no job is left behind a departing worker.
 */
#include "filesync/file_placer.h"

#include <system_error>
#include <utility>

#include "base/spare_threads.h"
#include "filesync/download.h"

namespace launcher {

FilePlacer::FilePlacer(const base::Context& ctx, std::size_t threads, std::function<void()> onFailure)
    : ctx_(ctx), threads_(threads), onFailure_(std::move(onFailure)) {}

FilePlacer::~FilePlacer() { wait(); }

void FilePlacer::place(std::string partPath, std::string target, std::string manifestPath, bool onDisk,
                       std::function<void()> placed) {
  bool startThread = false;
  {
    std::lock_guard lock(mu_);
    queue_.push_back({std::move(partPath), std::move(target), std::move(manifestPath), onDisk, std::move(placed)});
    if (working_ < threads_) {
      ++working_;
      startThread = true;
    }
  }
  if (!startThread) return;
  try {
    base::runOnSpareThread([this] { work(); });
  } catch (const std::system_error&) {
    work();  // no thread to be had: this one places the queue
  }
}

base::Error FilePlacer::wait() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [this] { return working_ == 0; });
  return failure_;
}

void FilePlacer::work() {
  for (;;) {
    Job job;
    {
      std::lock_guard lock(mu_);
      if (queue_.empty()) {
        --working_;
        // Told with mu_ still held: once it is released, wait() may return in the destructor and
        // idle_ be gone.
        idle_.notify_all();
        return;
      }
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    run(job);
  }
}

void FilePlacer::run(const Job& job) {
  // A job skipped here calls neither placed() nor onFailure_, so wait() can give no error after a
  // cancellation.
  if (ctx_.isDone()) return;
  const base::Error err = placePart(job.partPath, job.target, job.manifestPath, job.onDisk);
  if (!err) {
    job.placed();
    return;
  }
  bool first = false;
  {
    std::lock_guard lock(mu_);
    first = !failure_;
    if (first) failure_ = err;
  }
  if (first) onFailure_();
}

}  // namespace launcher
