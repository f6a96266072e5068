// Digests of a file's chunks, cut on one thread and hashed on others: the cutting (one pass, on
// one core) and the hashing go on at once, and no chunk is read from the file twice. The blocks the
// cutter reads travel to the hashing threads as they are, buffer and all, and come back to be
// filled again: at most one block per hashing thread waits, beyond which the cutter waits for the
// hashing, so memory stays a few MiB whatever the file, and no byte is copied on the way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "base/context.h"
#include "base/errors.h"
#include "content/chunk_index.h"
#include "content/chunker.h"

namespace launcher {

// Which chunks need a digest, by their length.
using WantFunc = std::function<bool(std::uint32_t length)>;
// Called from the hashing threads, several at once, in no particular order.
using DigestFunc = std::function<void(std::int64_t offset, std::uint32_t length, const ChunkDigest& digest)>;

// Cuts the regular file at `path` on this thread and hashes each chunk that `wants` on `threads`
// others, telling onDigest; returns once all are told. Errors as FileCutter's; on an error, the
// chunks cut before it may have been told.
base::Error hashChunks(const base::Context& ctx, const std::string& path, const ChunkSizes& sizes, std::size_t threads,
                       const WantFunc& wants, const DigestFunc& onDigest);

}  // namespace launcher
