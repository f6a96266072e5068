// Content-defined chunking: a file is cut where its content says (a rolling gear hash over the
// last 64 bytes), not at fixed offsets, so bytes inserted or removed in one place move no cut
// anywhere else, and a new build of a pack shares every untouched chunk with the old one. The
// owner's tool cuts each large client file and publishes the chunk list (chunk_index.h); the
// launcher cuts the files it already has the same way and downloads only the chunks it lacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "base/context.h"
#include "base/errors.h"

namespace launcher {

// The sizes that steer the cuts. No chunk is longer than max, and none but a file's last is
// shorter than min; cuts come about every avg bytes (a power of two).
struct ChunkSizes {
  std::uint32_t min = 0;
  std::uint32_t avg = 0;
  std::uint32_t max = 0;
  bool operator==(const ChunkSizes&) const = default;
};

// What the owner's tool cuts with. An edit costs about one chunk and a quarter beyond its own
// bytes (the chunks it touches, and those cut otherwise until the cuts fall in their old places
// again), and the index costs 20 bytes a chunk: a 256 MiB pack has an index of 80 KiB, and three
// regions of 256 KiB overwritten in it cost 1.06 MiB in all, 64 KiB inserted 0.22 MiB. Halving the
// sizes shrinks the first cost by about as much as it grows the second; doubling them, the other
// way round. The minimum spares the cut search and the index the shortest chunks; the maximum
// bounds what one chunk holds in memory and where a run of one byte value is cut.
inline constexpr ChunkSizes kChunkSizes{16 * 1024, 64 * 1024, 256 * 1024};

// The length of the chunk that begins at data[0]. `data` holds at least sizes.max bytes, or the
// rest of the file when less is left.
std::size_t chunkLength(const ChunkSizes& sizes, std::span<const std::uint8_t> data);

// Told each chunk in file order: its offset and its bytes (valid only during the call). Returns
// whether to go on.
using CutFunc = std::function<bool(std::int64_t offset, std::span<const std::uint8_t> bytes)>;

// Reads the regular file at `path` once, front to back, cutting it into chunks; stops early when
// onChunk says so. Needs about sizes.max + 1 MiB of memory whatever the file's size. Errors read
// "open PATH: reason" or "read PATH: reason"; a cancellation is the context's own error.
base::Error cutFile(const base::Context& ctx, const std::string& path, const ChunkSizes& sizes, const CutFunc& onChunk);

}  // namespace launcher
