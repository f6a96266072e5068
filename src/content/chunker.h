// Content-defined chunking: a file is cut where its content says (a rolling gear hash over the
// last 64 bytes), not at fixed offsets, so bytes inserted or removed in one place move no cut
// anywhere else, and a new build of a pack shares every untouched chunk with the old one. The
// owner's tool cuts each large client file and publishes the chunk list (chunk_index.h); the
// launcher cuts the files it already has the same way and downloads only the chunks it lacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "sys/regular_file.h"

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

// The length of the chunk that begins at data[0], when `data` holds at least sizes.max bytes or
// the rest of the file. A cut depends on the bytes up to it alone, so one found in fewer bytes
// stands; a length of data.size() below sizes.max then says only that none fell in them.
std::size_t chunkLength(const ChunkSizes& sizes, std::span<const std::uint8_t> data);

// A stretch of a file cut into whole chunks: `buffer` begins with the chunks, one after the other.
// Blocks go from the thread that cuts to those that hash with their memory, and come back to be
// filled again.
struct CutBlock {
  std::int64_t offset = 0;             // the first chunk's place in the file
  std::vector<std::uint8_t> buffer;    // sized once, when the block is first filled
  std::vector<std::uint32_t> lengths;  // the chunks' lengths, in file order
};

// Reads a regular file once, front to back, and cuts it a block at a time. A block ends with the
// last chunk whose end the bytes read could tell; the few bytes after it open the next block.
class FileCutter {
 public:
  // Errors read "open PATH: reason".
  static base::Result<FileCutter> open(const std::string& path, const ChunkSizes& sizes);

  // Fills `block` (keeping its buffer) with the next chunks of the file; false once all are cut.
  // Errors read "PATH: read: reason"; a cancellation is the context's own error.
  base::Result<bool> next(const base::Context& ctx, CutBlock& block);

 private:
  FileCutter(std::string path, std::unique_ptr<sys::RegularFile> file, const ChunkSizes& sizes);

  std::string path_;
  std::unique_ptr<sys::RegularFile> file_;
  ChunkSizes sizes_;
  std::vector<std::uint8_t> carried_;  // read but in no chunk yet: the next block's first bytes
  std::int64_t carriedOffset_ = 0;     // the place of carried_[0] in the file
  bool atEnd_ = false;
};

// Told each chunk in file order: its offset and its bytes (valid only during the call). Returns
// whether to go on.
using CutFunc = std::function<bool(std::int64_t offset, std::span<const std::uint8_t> bytes)>;

// Tells onChunk each chunk of the block in order, while it says to go on; false when it stopped.
bool forEachChunk(const CutBlock& block, const CutFunc& onChunk);

// Reads the regular file at `path` once, front to back, cutting it into chunks; stops early when
// onChunk says so. Needs about 2 * sizes.max + 1 MiB of memory whatever the file's size. Errors
// as FileCutter's.
base::Error cutFile(const base::Context& ctx, const std::string& path, const ChunkSizes& sizes, const CutFunc& onChunk);

}  // namespace launcher
