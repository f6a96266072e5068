/*
 * Hashes files in pieces through one shared read loop, which serves both whole-file digests and
 * the already written start of a part file. PartDigest carries a running hash with a byte count
 * and a flag, and gives a digest only when both show that the whole file was covered. Otherwise
 * its caller has to read the file.
 */
#include "launcher/file_hash.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <limits>
#include <system_error>
#include <vector>

#include "base/files.h"
#include "base/format.h"
#include "base/hex.h"

namespace launcher {
namespace {

// Reads errno, so it must run before another call can change it; a zero errno is reported as EIO.
base::Error pathError(std::string_view op, std::string_view path) {
  return base::Errorf("%s %s: %s", op, path, std::generic_category().message(errno ? errno : EIO));
}

// Feeds at most `limit` bytes of the file into `hash`; gives how many it read.
base::Result<std::int64_t> hashFile(const base::Context& ctx, const std::string& path, sys::Sha256& hash,
                                    std::int64_t limit, const ChunkFunc& onChunk) {
  // Cleared so that an old error from elsewhere is not blamed on this file.
  errno = 0;
  std::ifstream in(base::fsPath(path), std::ios::binary);
  if (!in) return base::fail(pathError("open", path));
  std::vector<char> buffer(kHashChunkBytes);
  std::int64_t total = 0;
  while (total < limit) {
    if (base::Error canceled = ctx.err()) return base::fail(canceled);
    // The last piece is cut to the limit: 307200 bytes are read as 262144 and then 45056.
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

// A read failure is swallowed here because the download can still go on; only the shortcut of the
// streamed digest is lost.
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
  // The bytes that made the digest unknown are no longer part of the file, so it can be trusted
  // again.
  known_ = true;
}

std::optional<std::string> PartDigest::finish(std::int64_t bytes) {
  // After 100 bytes from an earlier run and 50 added, only a size of 150 gets a digest.
  if (!known_ || bytes_ != bytes) return std::nullopt;
  return base::hexEncode(hash_.finish());
}

}  // namespace launcher
