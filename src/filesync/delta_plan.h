// The plan of a partial download: for every chunk of the new file, whether it is already in place
// in the part file, is copied from a local file (a seed) or travels, and which HTTP ranges carry
// the travelling ones. Adjacent travelling chunks share a range; a chunk the new file repeats
// travels once and is copied to its other places.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "content/chunk_index.h"

namespace launcher {

// Where one chunk's bytes come from, as far as the local files tell.
struct ChunkSource {
  enum class Kind { Fetch, InPart, Seed };
  Kind kind = Kind::Fetch;
  std::size_t seed = 0;     // Seed: which seed holds it
  std::int64_t offset = 0;  // Seed: where in that seed
};

struct DeltaPlan {
  // Bytes [from, from + length) of a seed go to the part file at `to`.
  struct SeedCopy {
    std::size_t seed = 0;
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::int64_t length = 0;
    bool operator==(const SeedCopy&) const = default;
  };
  // Bytes [offset, offset + length) of the new file, which are its chunks [firstChunk, endChunk).
  struct Range {
    std::int64_t offset = 0;
    std::int64_t length = 0;
    std::size_t firstChunk = 0;
    std::size_t endChunk = 0;
    bool operator==(const Range&) const = default;
  };
  // Bytes [offset, offset + length) of the part file already hold their chunks.
  struct Kept {
    std::int64_t offset = 0;
    std::int64_t length = 0;
    bool operator==(const Kept&) const = default;
  };
  // A repeated chunk: bytes [from, from + length) of the part file go to `to`, once they are there.
  struct PartCopy {
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::int64_t length = 0;
    bool operator==(const PartCopy&) const = default;
  };

  std::vector<Kept> kept;            // runs of chunks in place, merged
  std::vector<SeedCopy> seedCopies;  // runs of chunks that follow each other in one seed, merged
  std::vector<Range> ranges;         // in file order, each at most the range limit unless one chunk is more
  std::vector<PartCopy> partCopies;
  std::int64_t keptBytes = 0;    // already in place
  std::int64_t seedBytes = 0;    // copied from seeds
  std::int64_t fetchBytes = 0;   // travelling
  std::int64_t repeatBytes = 0;  // copied within the part file
};

// `sources` has one entry per chunk of the index.
DeltaPlan planDelta(const ChunkIndex& index, const std::vector<ChunkSource>& sources, std::int64_t maxRangeBytes);

}  // namespace launcher
