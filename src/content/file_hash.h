// SHA-256 of files on disk, read in bounded chunks so a file of gigabytes needs little memory
// and a cancellation is noticed between chunks.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "sys/crypto.h"

namespace launcher {

inline constexpr std::size_t kHashChunkBytes = 256 * 1024;

// How many files to hash at once: one per core, up to a few, beyond which the disk is the limit.
std::size_t hashThreads();

// Told the length of every chunk read.
using ChunkFunc = std::function<void(std::size_t bytes)>;

// The digest of the file's content as 64 lower-case hex digits.
base::Result<std::string> sha256OfFile(const base::Context& ctx, const std::string& path,
                                       const ChunkFunc& onChunk = nullptr);

// Whether the file's digest is exactly `expected` (lower-case hex).
base::Result<bool> fileMatchesSHA256(const base::Context& ctx, const std::string& path, const std::string& expected,
                                     const ChunkFunc& onChunk = nullptr);

// A SHA-256 computed on a thread of its own: update() hands over a copy of the bytes and returns,
// so that on two cores the hashing runs beside the transfer instead of after every chunk. At most
// kHashChunkBytes * kBacklogBlocks bytes wait; beyond that update() waits for the hashing. The
// thread starts with the first full block: content shorter than that is hashed by finish() on the
// caller's thread, since starting a thread costs more than hashing it (under Wine, about as much
// as hashing a megabyte).
class BackgroundSha256 {
 public:
  static constexpr std::size_t kBacklogBlocks = 16;

  BackgroundSha256() = default;
  ~BackgroundSha256();
  BackgroundSha256(const BackgroundSha256&) = delete;
  BackgroundSha256& operator=(const BackgroundSha256&) = delete;

  void update(std::string_view bytes);
  // The digest of everything given so far, once it is all hashed; then starts a new, empty hash.
  sys::Sha256Digest finish();

 private:
  void hashBlocks();
  void handOverLocked(std::unique_lock<std::mutex>& lock);

  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<std::string> queue_;   // guarded by mu_: full blocks waiting for the worker
  std::vector<std::string> spare_;  // guarded by mu_: hashed blocks, kept for their memory
  bool busy_ = false;               // guarded by mu_: the worker is hashing a block
  bool stopping_ = false;           // guarded by mu_
  std::string filling_;             // the caller's block being filled
  sys::Sha256 hash_;                // the worker's while it runs; the caller's once all is hashed
  std::thread worker_;              // started by the first hand-over
};

// The SHA-256 of a part file's content, fed with the bytes as they are written, so that the check
// of a finished download needs no second read of the file. Only a digest that has seen every byte
// of the file may stand in for reading it: anything that breaks the chain makes it unknown.
class PartDigest {
 public:
  // Takes in the first `bytes` of the file at `path`, the part an earlier run left. When that
  // cannot be read whole the digest becomes unknown; only a cancellation is returned.
  base::Error addFileStart(const base::Context& ctx, const std::string& path, std::int64_t bytes);
  void add(std::string_view bytes);
  // The file starts over empty.
  void restart();
  // The digest in hex when it covers exactly `bytes` bytes, the size of the file on disk.
  std::optional<std::string> finish(std::int64_t bytes);

 private:
  BackgroundSha256 hash_;
  std::int64_t bytes_ = 0;
  bool known_ = true;
};

}  // namespace launcher
