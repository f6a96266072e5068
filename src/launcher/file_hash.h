// SHA-256 of files on disk, read in bounded chunks so a file of gigabytes needs little memory
// and a cancellation is noticed between chunks.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "base/context.h"
#include "base/errors.h"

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

}  // namespace launcher
