// The chunk index of one client file: the sizes it was cut with and, chunk by chunk, its length
// and digest. The owner's tool writes one per large file; the launcher reads it to tell which
// chunks it already holds.
//
// The file is binary, all numbers little-endian:
//   header, 64 bytes: "TVCI", format version (u32, 1), the min, avg and max chunk sizes and the
//                     chunk count (u32 each), the file's size (u64), the file's SHA-256 (32 bytes)
//   per chunk, 20 bytes: its length (u32) and its digest (the first 16 bytes of its SHA-256)
// 128 bits of SHA-256 keep a chunk from being taken for another by chance as surely as the whole
// digest would, for half the index: what a chunk digest decides is only which local bytes are
// reused, and the whole file's SHA-256 still checks the result before it takes its name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "content/chunker.h"
#include "sys/crypto.h"

namespace launcher {

inline constexpr std::size_t kChunkDigestBytes = 16;
using ChunkDigest = std::array<std::uint8_t, kChunkDigestBytes>;

ChunkDigest chunkDigest(std::span<const std::uint8_t> bytes);

struct IndexedChunk {
  std::int64_t offset = 0;  // in the file, the sum of the lengths before it
  std::uint32_t length = 0;
  ChunkDigest digest{};
};

// What tells two chunks' contents apart.
struct ChunkKey {
  std::uint32_t length = 0;
  ChunkDigest digest{};
  bool operator==(const ChunkKey&) const = default;
};
inline ChunkKey keyOf(const IndexedChunk& chunk) { return {chunk.length, chunk.digest}; }
struct ChunkKeyHash {
  std::size_t operator()(const ChunkKey& key) const noexcept;
};

struct ChunkIndex {
  ChunkSizes sizes;
  std::int64_t fileSize = 0;
  sys::Sha256Digest fileSha256{};
  std::vector<IndexedChunk> chunks;  // in file order, covering it without gap
};

inline constexpr std::uint32_t kChunkIndexVersion = 1;
inline constexpr std::size_t kChunkIndexHeaderBytes = 64;
inline constexpr std::size_t kChunkIndexEntryBytes = 4 + kChunkDigestBytes;

// The largest index a reader accepts for a file of `fileSize` bytes: one entry for every
// kChunkFloor bytes and one more, within kChunkIndexMaxBytes. Reading it never takes more memory
// than a small multiple of this.
inline constexpr std::uint32_t kChunkFloor = 4 * 1024;           // the smallest min accepted
inline constexpr std::uint32_t kChunkCeiling = 4 * 1024 * 1024;  // the largest max accepted
inline constexpr std::int64_t kChunkIndexMaxBytes = std::int64_t{32} << 20;
std::int64_t maxChunkIndexBytes(std::int64_t fileSize);

std::string encodeChunkIndex(const ChunkIndex& index);

// The index in `bytes`, whose every number is checked: the sizes within what the chunker and the
// memory allow, the chunk count agreeing with the length of the text and with the file's size,
// and every chunk between 1 and max bytes (min at least but for the last), their lengths adding
// up to the file's size. Errors are in Portuguese ("índice de blocos ...").
base::Result<ChunkIndex> decodeChunkIndex(std::string_view bytes);

// The index of the file at `path`, read once: cut with `sizes`, each chunk and the whole file
// hashed on the way.
base::Result<ChunkIndex> buildChunkIndex(const base::Context& ctx, const std::string& path,
                                         const ChunkSizes& sizes = kChunkSizes);

}  // namespace launcher
