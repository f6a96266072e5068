/*
 * Hashes a file in order while its pieces are written in any order. Writers report stretches
 * through written(), which go into `waiting_`; the thread in follow() takes the one that starts at
 * `front_`, reads it back, hashes it and moves `front_` to its end. finish() closes the intake,
 * joins the thread and gives a digest only when `front_` reached the size.
 */
#include "filesync/in_order_digest.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "base/files.h"
#include "base/hex.h"
#include "content/file_hash.h"

namespace launcher {

InOrderDigest::InOrderDigest(std::string partPath, std::int64_t size)
    : partPath_(std::move(partPath)), size_(size), thread_([this] { follow(); }) {}

InOrderDigest::~InOrderDigest() {
  if (!thread_.joinable()) return;
  abandon();
  thread_.join();
}

void InOrderDigest::written(std::int64_t offset, std::int64_t length) {
  if (length <= 0) return;
  bool atFront = false;
  {
    std::lock_guard lock(mu_);
    waiting_.try_emplace(offset, offset + length);
    atFront = offset == front_;
  }
  // Only a stretch at the front can let the thread go on; the others are found when the front
  // reaches them.
  if (atFront) changed_.notify_all();
}

void InOrderDigest::abandon() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  changed_.notify_all();
}

std::optional<std::string> InOrderDigest::finish() {
  {
    std::lock_guard lock(mu_);
    closing_ = true;
  }
  changed_.notify_all();
  // Joining makes the fields below readable without the lock, and allows only one call of
  // finish().
  thread_.join();
  if (stop_ || broken_ || front_ != size_) return std::nullopt;
  return base::hexEncode(hash_.finish());
}

std::int64_t InOrderDigest::toldPrefix() {
  std::lock_guard lock(mu_);
  if (stop_) return 0;
  // The stretch being read back has left `waiting_`, so `reading_` stands for it. With front_ 100,
  // reading_ 300 and 300-500 and 700-900 waiting, the result is 500.
  std::int64_t end = std::max(front_, reading_);
  for (const auto& [start, stretchEnd] : waiting_) {
    if (start > end) break;
    end = std::max(end, stretchEnd);
  }
  return std::min(end, size_);
}

bool InOrderDigest::canGoOnLocked() const {
  return stop_ || front_ == size_ || closing_ || (!waiting_.empty() && waiting_.begin()->first == front_);
}

void InOrderDigest::follow() {
  std::ifstream in;  // opened with the first stretch, once a writer has made the file
  std::vector<char> buffer(kHashChunkBytes);
  std::unique_lock lock(mu_);
  for (;;) {
    changed_.wait(lock, [this] { return canGoOnLocked(); });
    if (stop_ || front_ == size_) return;
    // Stretches told before the front moved past their start can never be taken.
    while (!waiting_.empty() && waiting_.begin()->first < front_) waiting_.erase(waiting_.begin());
    if (waiting_.empty() || waiting_.begin()->first != front_) {
      // A gap remains that nobody will fill: `front_` stays short of the size and finish() gives
      // none.
      if (closing_) return;
      continue;
    }
    const std::int64_t from = front_;
    const std::int64_t to = std::min(waiting_.begin()->second, size_);
    waiting_.erase(waiting_.begin());
    reading_ = to;
    // Writers can report stretches during the read; `hash_` needs no lock, as this thread alone
    // uses it until the join.
    lock.unlock();
    const bool read = readBack(in, buffer, from, to);
    lock.lock();
    if (!read) {
      broken_ = true;
      return;
    }
    front_ = to;
  }
}

bool InOrderDigest::readBack(std::ifstream& in, std::vector<char>& buffer, std::int64_t from, std::int64_t to) {
  if (!in.is_open()) in.open(base::fsPath(partPath_), std::ios::binary);
  if (!in || !in.seekg(static_cast<std::streamoff>(from))) return false;
  for (std::int64_t at = from; at < to;) {
    if (stop_) return false;
    const auto want =
        static_cast<std::streamsize>(std::min<std::int64_t>(to - at, static_cast<std::int64_t>(buffer.size())));
    if (!in.read(buffer.data(), want)) return false;
    hash_.update(std::string_view(buffer.data(), static_cast<std::size_t>(want)));
    at += want;
  }
  return true;
}

}  // namespace launcher
