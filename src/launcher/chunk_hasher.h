// Digests of the chunks one thread cuts, taken on others: the cutting of a file (one pass, on one
// core) and the hashing of its chunks go on at once, and no chunk is read from the file twice.
// Chunks travel in batches of about kBatchBytes, copied; at most one batch per hashing thread
// waits, beyond which add() waits for the hashing, so memory stays a few MiB whatever the file.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "launcher/chunk_index.h"

namespace launcher {

class ChunkHasher {
 public:
  static constexpr std::size_t kBatchBytes = std::size_t{1} << 20;

  // Called from the hashing threads, several at once, in no particular order.
  using DigestFunc = std::function<void(std::int64_t offset, std::uint32_t length, const ChunkDigest& digest)>;

  ChunkHasher(std::size_t threads, DigestFunc onDigest);
  // Hashes what is left, as finish() does.
  ~ChunkHasher();
  ChunkHasher(const ChunkHasher&) = delete;
  ChunkHasher& operator=(const ChunkHasher&) = delete;

  // The chunk at `offset` of the file; the bytes are copied.
  void add(std::int64_t offset, std::span<const std::uint8_t> bytes);
  // Returns once every chunk added has been hashed and told; nothing is added after.
  void finish();

 private:
  struct Chunk {
    std::int64_t offset = 0;
    std::uint32_t length = 0;
  };
  struct Batch {
    std::vector<std::uint8_t> bytes;  // the chunks' bytes, one after the other
    std::vector<Chunk> chunks;
  };

  void handOver();
  void hashBatches();

  const std::size_t threadCount_;
  const DigestFunc onDigest_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<Batch> waiting_;         // guarded by mu_
  std::vector<Batch> spare_;          // guarded by mu_: hashed batches, kept for their memory
  bool closing_ = false;              // guarded by mu_
  Batch filling_;                     // the caller's
  std::vector<std::thread> threads_;  // started with the first batch
};

}  // namespace launcher
