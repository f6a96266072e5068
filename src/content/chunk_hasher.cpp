#include "content/chunk_hasher.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <span>
#include <thread>
#include <utility>
#include <vector>

namespace launcher {
namespace {

// The blocks between the cutter and the hashing threads.
class BlockQueue {
 public:
  BlockQueue(std::size_t threads, const WantFunc& wants, const DigestFunc& onDigest)
      : wants_(wants), onDigest_(onDigest) {
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { hashBlocks(); });
  }
  ~BlockQueue() {
    {
      std::lock_guard lock(mu_);
      closing_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  BlockQueue(const BlockQueue&) = delete;
  BlockQueue& operator=(const BlockQueue&) = delete;

  // Hands the block over for hashing and leaves a spare one (hashed, its buffer kept) in its place.
  void exchange(CutBlock& block) {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [this] { return waiting_.size() < threads_.size(); });
    waiting_.push_back(std::move(block));
    if (spare_.empty()) {
      block = CutBlock();
    } else {
      block = std::move(spare_.back());
      spare_.pop_back();
    }
    lock.unlock();
    changed_.notify_all();
  }

 private:
  void hashBlocks() {
    std::unique_lock lock(mu_);
    for (;;) {
      changed_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
      if (waiting_.empty()) return;  // closing, and all is hashed
      CutBlock block = std::move(waiting_.front());
      waiting_.pop_front();
      lock.unlock();
      changed_.notify_all();  // room for the next block
      forEachChunk(block, [this](std::int64_t offset, std::span<const std::uint8_t> bytes) {
        const auto length = static_cast<std::uint32_t>(bytes.size());
        if (wants_(length)) onDigest_(offset, length, chunkDigest(bytes));
        return true;
      });
      lock.lock();
      spare_.push_back(std::move(block));
    }
  }

  const WantFunc& wants_;
  const DigestFunc& onDigest_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<CutBlock> waiting_;      // guarded by mu_
  std::vector<CutBlock> spare_;       // guarded by mu_: hashed blocks, kept for their buffers
  bool closing_ = false;              // guarded by mu_
  std::vector<std::thread> threads_;  // the hashing threads
};

}  // namespace

base::Error hashChunks(const base::Context& ctx, const std::string& path, const ChunkSizes& sizes, std::size_t threads,
                       const WantFunc& wants, const DigestFunc& onDigest) {
  auto cutter = FileCutter::open(path, sizes);
  if (!cutter) return cutter.error();
  BlockQueue queue(threads == 0 ? 1 : threads, wants, onDigest);
  CutBlock block;
  for (;;) {
    const auto more = cutter->next(ctx, block);
    if (!more) return more.error();
    if (!*more) return {};
    queue.exchange(block);
  }
}

}  // namespace launcher
