// SHA-256 of files on disk, read in bounded chunks so a file of gigabytes needs little memory
// and a cancellation is noticed between chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/errors.h"
#include "sys/crypto.h"

namespace launcher {

inline constexpr std::size_t kHashChunkBytes = 256 * 1024;

// Told the length of every chunk read.
using ChunkFunc = std::function<void(std::size_t bytes)>;

// The digest of the file's content as 64 lower-case hex digits.
base::Result<std::string> sha256OfFile(const base::Context& ctx, const std::string& path,
                                       const ChunkFunc& onChunk = nullptr);

// Whether the file's digest is exactly `expected` (lower-case hex).
base::Result<bool> fileMatchesSHA256(const base::Context& ctx, const std::string& path, const std::string& expected,
                                     const ChunkFunc& onChunk = nullptr);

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
  sys::Sha256 hash_;
  std::int64_t bytes_ = 0;
  bool known_ = true;
};

}  // namespace launcher
