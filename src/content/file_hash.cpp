#include "content/file_hash.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/format.h"
#include "base/hex.h"

namespace launcher {
namespace {

base::Error pathError(std::string_view op, std::string_view path) {
  return base::Errorf("%s %s: %s", op, path, std::generic_category().message(errno ? errno : EIO));
}

// Feeds at most `limit` bytes of the file into `hash`; gives how many it read.
template <class Hash>
base::Result<std::int64_t> hashFile(const base::Context& ctx, const std::string& path, Hash& hash, std::int64_t limit,
                                    const ChunkFunc& onChunk) {
  errno = 0;
  std::ifstream in(base::fsPath(path), std::ios::binary);
  if (!in) return base::fail(pathError("open", path));
  std::vector<char> buffer(kHashChunkBytes);
  std::int64_t total = 0;
  while (total < limit) {
    if (base::Error canceled = ctx.err()) return base::fail(canceled);
    const auto want = static_cast<std::streamsize>(std::min(limit - total, static_cast<std::int64_t>(kHashChunkBytes)));
    in.read(buffer.data(), want);
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > 0) {
      hash.update(std::string_view(buffer.data(), got));
      total += static_cast<std::int64_t>(got);
      if (onChunk) onChunk(got);
    }
    if (in.bad()) return base::fail(pathError("read", path));
    if (!in) break;  // end of file
  }
  return total;
}

}  // namespace

std::size_t hashThreads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

base::Result<std::string> sha256OfFile(const base::Context& ctx, const std::string& path, const ChunkFunc& onChunk) {
  sys::Sha256 hash;
  auto read = hashFile(ctx, path, hash, std::numeric_limits<std::int64_t>::max(), onChunk);
  if (!read) return base::fail(read.error());
  return base::hexEncode(hash.finish());
}

base::Result<bool> fileMatchesSHA256(const base::Context& ctx, const std::string& path, const std::string& expected,
                                     const ChunkFunc& onChunk) {
  auto digest = sha256OfFile(ctx, path, onChunk);
  if (!digest) return base::fail(digest.error());
  return *digest == expected;
}

BackgroundSha256::~BackgroundSha256() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void BackgroundSha256::hashBlocks() {
  std::unique_lock lock(mu_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    std::string block = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    hash_.update(block);
    lock.lock();
    block.clear();
    spare_.push_back(std::move(block));
    busy_ = false;
    changed_.notify_all();
  }
}

void BackgroundSha256::handOverLocked(std::unique_lock<std::mutex>& lock) {
  if (!worker_.joinable()) worker_ = std::thread([this] { hashBlocks(); });
  changed_.wait(lock, [this] { return queue_.size() < kBacklogBlocks; });
  queue_.push_back(std::move(filling_));
  if (spare_.empty()) {
    filling_ = std::string();
    filling_.reserve(kHashChunkBytes);
  } else {
    filling_ = std::move(spare_.back());
    spare_.pop_back();
  }
  changed_.notify_all();
}

void BackgroundSha256::update(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t take = std::min(bytes.size(), kHashChunkBytes - filling_.size());
    filling_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (filling_.size() == kHashChunkBytes) {
      std::unique_lock lock(mu_);
      handOverLocked(lock);
    }
  }
}

sys::Sha256Digest BackgroundSha256::finish() {
  std::unique_lock lock(mu_);
  if (!worker_.joinable()) {
    // Less than a block came: hashed here, sparing a small file a thread of its own.
    hash_.update(filling_);
    filling_.clear();
    return hash_.finish();
  }
  if (!filling_.empty()) handOverLocked(lock);
  changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
  return hash_.finish();
}

base::Error PartDigest::addFileStart(const base::Context& ctx, const std::string& path, std::int64_t bytes) {
  auto read = hashFile(ctx, path, hash_, bytes, nullptr);
  if (!read) {
    known_ = false;
    return read.error().sameAs(ctx.err()) ? read.error() : base::Error();
  }
  bytes_ += *read;
  if (*read != bytes) known_ = false;  // the file was shorter than it was said to be
  return {};
}

void PartDigest::add(std::string_view bytes) {
  hash_.update(bytes);
  bytes_ += static_cast<std::int64_t>(bytes.size());
}

void PartDigest::restart() {
  hash_.finish();  // starts an empty hash
  bytes_ = 0;
  known_ = true;
}

std::optional<std::string> PartDigest::finish(std::int64_t bytes) {
  if (!known_ || bytes_ != bytes) return std::nullopt;
  return base::hexEncode(hash_.finish());
}

}  // namespace launcher
