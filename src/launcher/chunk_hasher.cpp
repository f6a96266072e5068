/*
 * Gathers copied chunks into batches on the caller's thread and passes them through a bounded
 * queue to hashing threads, which report each digest. The filling batch belongs to the caller and
 * needs no lock until it is queued. Emptied batches come back as spares, so their buffers serve
 * again.
 */
#include "launcher/chunk_hasher.h"

#include <utility>

namespace launcher {

// Zero threads becomes one: with a bound of zero, the wait for room in handOver() could never end.
ChunkHasher::ChunkHasher(std::size_t threads, DigestFunc onDigest)
    : threadCount_(threads == 0 ? 1 : threads), onDigest_(std::move(onDigest)) {}

ChunkHasher::~ChunkHasher() { finish(); }

void ChunkHasher::add(std::int64_t offset, std::span<const std::uint8_t> bytes) {
  filling_.chunks.push_back({offset, static_cast<std::uint32_t>(bytes.size())});
  filling_.bytes.insert(filling_.bytes.end(), bytes.begin(), bytes.end());
  if (filling_.bytes.size() >= kBatchBytes) handOver();
}

void ChunkHasher::finish() {
  if (!filling_.chunks.empty()) handOver();
  {
    std::lock_guard lock(mu_);
    closing_ = true;
  }
  changed_.notify_all();
  // The threads drain the queue before they end. A second call finds no chunks and no threads, so
  // the destructor may follow an explicit finish().
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

void ChunkHasher::handOver() {
  std::unique_lock lock(mu_);
  if (threads_.empty()) {
    for (std::size_t i = 0; i < threadCount_; ++i) threads_.emplace_back([this] { hashBatches(); });
  }
  changed_.wait(lock, [this] { return waiting_.size() < threadCount_; });
  waiting_.push_back(std::move(filling_));
  if (spare_.empty()) {
    filling_ = Batch();
  } else {
    filling_ = std::move(spare_.back());
    spare_.pop_back();
  }
  lock.unlock();
  // Producer and workers share this condition variable, so waking just one thread could pick one
  // that cannot proceed.
  changed_.notify_all();
}

void ChunkHasher::hashBatches() {
  std::unique_lock lock(mu_);
  for (;;) {
    changed_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
    if (waiting_.empty()) return;  // closing, and all is hashed
    Batch batch = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    changed_.notify_all();  // room for the next batch
    const std::uint8_t* at = batch.bytes.data();
    for (const Chunk& chunk : batch.chunks) {
      onDigest_(chunk.offset, chunk.length, chunkDigest(std::span(at, chunk.length)));
      at += chunk.length;
    }
    // Clearing keeps the vectors' capacity, which is what makes a spare worth keeping.
    batch.bytes.clear();
    batch.chunks.clear();
    lock.lock();
    spare_.push_back(std::move(batch));
  }
}

}  // namespace launcher
