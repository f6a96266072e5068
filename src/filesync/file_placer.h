// Downloaded files taking their real names while the transfers go on. A file must be on the disk
// before its name points at it (placePart), and flushing waits for the disk: a few milliseconds a
// file on a real one, which on a far link is a good share of a small file's time. The sync hands
// each checked part file to a placer and goes on to its next file; a few threads flush and rename
// the files meanwhile, several at once, which the file system can write out in one go. Every file
// handed over has its name before the sync record can name it (wait()).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "base/context.h"
#include "base/errors.h"

namespace launcher {

// Files flushed at once. The file system merges the flushes that wait together; more threads
// than this add nothing but threads.
inline constexpr std::size_t kPlacingThreads = 4;

class FilePlacer {
 public:
  // `onFailure` is called once, with the first failure, from the thread that met it. Once `ctx`
  // has ended the files still queued are left as they are: a part file of the right size and
  // hash, which the next run places without a request.
  FilePlacer(const base::Context& ctx, std::size_t threads, std::function<void()> onFailure);
  ~FilePlacer();  // waits for the files handed over
  FilePlacer(const FilePlacer&) = delete;
  FilePlacer& operator=(const FilePlacer&) = delete;

  // Queues the part file for placePart; `placed` is called once it has its name, from the
  // placer's thread.
  void place(std::string partPath, std::string target, std::string manifestPath, bool onDisk,
             std::function<void()> placed);
  // Waits until every file handed over has been placed (or has failed, or was left after the
  // context ended); gives the first failure.
  base::Error wait();

 private:
  struct Job {
    std::string partPath;
    std::string target;
    std::string manifestPath;
    bool onDisk = false;
    std::function<void()> placed;
  };
  void work();
  void run(const Job& job);

  const base::Context ctx_;
  const std::size_t threads_;
  const std::function<void()> onFailure_;
  std::mutex mu_;
  std::condition_variable idle_;
  std::deque<Job> queue_;    // guarded by mu_
  std::size_t working_ = 0;  // guarded by mu_: threads taking jobs
  base::Error failure_;      // guarded by mu_: the first
};

}  // namespace launcher
