// The SHA-256 of a part file put together in pieces that land in any order, taken in file order
// on a thread of its own: the writers tell which stretches they have handed to the system, and
// the thread reads each one back (from the system's cache, moments after its write) as soon as
// every byte before it is in. On two cores the hashing so runs beside the copies and the
// transfers, and the check of the finished file needs no pass of its own over it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sys/crypto.h"

namespace launcher {

class InOrderDigest {
 public:
  InOrderDigest(std::string partPath, std::int64_t size);
  ~InOrderDigest();
  InOrderDigest(const InOrderDigest&) = delete;
  InOrderDigest& operator=(const InOrderDigest&) = delete;

  // Bytes [offset, offset + length) of the part file hold their final content and have been
  // handed to the system (flushed), so another handle reads them. Each stretch is told once.
  void written(std::int64_t offset, std::int64_t length);
  // The part file is about to be written otherwise than told: no digest will come.
  void abandon();
  // Once every writer is done: the digest in lower-case hex when the told stretches covered the
  // whole file and were read back whole; none otherwise, and the file must then be read.
  std::optional<std::string> finish();
  // The end of the stretches told so far that follow each other from the file's start: the part
  // file's bytes before it hold their final content. 0 once abandoned.
  std::int64_t toldPrefix();

 private:
  void follow();
  bool readBack(std::ifstream& in, std::vector<char>& buffer, std::int64_t from, std::int64_t to);
  bool canGoOnLocked() const;

  const std::string partPath_;
  const std::int64_t size_;
  std::atomic<bool> stop_{false};  // set under mu_: abandoned or destroyed; read between blocks too
  std::mutex mu_;
  std::condition_variable changed_;
  std::map<std::int64_t, std::int64_t> waiting_;  // guarded by mu_: told stretches, start -> end
  std::int64_t front_ = 0;                        // guarded by mu_: bytes hashed, from the start
  std::int64_t reading_ = 0;                      // guarded by mu_: the end of the stretch being read back
  bool closing_ = false;                          // guarded by mu_: nothing more will be told
  bool broken_ = false;                           // guarded by mu_: a read back failed
  sys::Sha256 hash_;                              // the thread's until it ends
  std::thread thread_;
};

}  // namespace launcher
