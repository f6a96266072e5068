// What the chunking and partial download tests share: contents that are the same on every
// platform, the small chunk sizes that keep test files small, and an index for a content.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <string_view>

#include "base/context.h"
#include "content/chunk_index.h"
#include "content/chunker.h"
#include "support/temp_dir.h"

namespace launcher::testing {

// The owner's sizes scaled down to the smallest an index may have: a test file of a few hundred
// KiB has dozens of chunks.
inline constexpr ChunkSizes kSmallChunks{4 * 1024, 16 * 1024, 64 * 1024};

// `size` pseudo-random bytes, the same for a seed everywhere (mt19937_64 is fully specified).
inline std::string randomContent(std::size_t size, std::uint64_t seed) {
  std::mt19937_64 generator(seed);
  std::string out(size, '\0');
  for (std::size_t at = 0; at < size; at += 8) {
    const std::uint64_t word = generator();
    std::memcpy(out.data() + at, &word, std::min<std::size_t>(8, size - at));
  }
  return out;
}

inline std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The index of `content`, made as the owner's tool makes it, from a file.
inline ChunkIndex indexOf(const support::TempDir& dir, std::string_view content,
                          const ChunkSizes& sizes = kSmallChunks) {
  const std::string path = dir.write("index-source.bin", content);
  return buildChunkIndex(base::Context::background(), path, sizes).value();
}

}  // namespace launcher::testing
