#include "launcher/file_hash.h"

#include <cerrno>
#include <fstream>
#include <system_error>
#include <vector>

#include "base/files.h"
#include "base/format.h"
#include "base/hex.h"
#include "sys/crypto.h"

namespace launcher {
namespace {

base::Error pathError(std::string_view op, std::string_view path) {
  return base::Errorf("%s %s: %s", op, path, std::generic_category().message(errno ? errno : EIO));
}

}  // namespace

base::Result<std::string> sha256OfFile(const base::Context& ctx, const std::string& path, const ChunkFunc& onChunk) {
  errno = 0;
  std::ifstream in(base::fsPath(path), std::ios::binary);
  if (!in) return base::fail(pathError("open", path));
  sys::Sha256 hash;
  std::vector<char> buffer(kHashChunkBytes);
  for (;;) {
    if (base::Error canceled = ctx.err()) return base::fail(canceled);
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > 0) {
      hash.update(std::string_view(buffer.data(), got));
      if (onChunk) onChunk(got);
    }
    if (in.bad()) return base::fail(pathError("read", path));
    if (!in) break;  // end of file
  }
  const auto digest = hash.finish();
  return base::hexEncode(digest);
}

base::Result<bool> fileMatchesSHA256(const base::Context& ctx, const std::string& path, const std::string& expected,
                                     const ChunkFunc& onChunk) {
  auto digest = sha256OfFile(ctx, path, onChunk);
  if (!digest) return base::fail(digest.error());
  return *digest == expected;
}

}  // namespace launcher
