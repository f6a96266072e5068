// The manifest entry's optional member "chunkIndex", which names the file's chunk index:
//   "chunkIndex": {"path": "tavuro-index/<the file's SHA-256>.tci", "size": 81984, "sha256": "..."}
// The path is relative to the download base, as a client file's is. Indexes are named by the
// content they describe, so a published one never changes and may be cached for ever. A launcher
// that does not know the member passes over it; this one takes a malformed member, or an index
// that does not hold what the member promises, as no index: the file is downloaded whole.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/context.h"
#include "base/errors.h"
#include "base/json.h"
#include "content/chunk_index.h"
#include "publication/manifest.h"
#include "sys/http.h"

namespace launcher {

struct ChunkIndexRef {
  std::string Path;
  std::int64_t Size = 0;
  std::string SHA256;  // 64 lower-case hex digits once read by chunkIndexRefOf
  static constexpr auto fields() {
    return std::tuple{base::json::field("path", &ChunkIndexRef::Path), base::json::field("size", &ChunkIndexRef::Size),
                      base::json::field("sha256", &ChunkIndexRef::SHA256)};
  }
};

// The folder of the client folder where the owner's tool writes the indexes. Its files are not
// client files: the manifest never lists them and the launcher never writes them to disk.
inline constexpr std::string_view kChunkIndexFolder = "tavuro-index";
// Files shorter than this get no index: downloading one whole costs less than the round trips
// of the index and the ranges would save (4 MiB is 0.3 s at 100 Mbit/s).
inline constexpr std::int64_t kChunkIndexMinFileBytes = std::int64_t{4} << 20;
// The index of a file of a few GiB is a few hundred KiB, so this only stops a server that trickles.
inline constexpr std::chrono::seconds kChunkIndexFetchTimeout{120};

// "tavuro-index/SHA256.tci": where the tool puts the index of the file with this digest.
std::string chunkIndexPathFor(const Sha256Hex& fileSha256);

// The member, checked: a clean relative path, a size an index of this entry can have, and a
// SHA-256. None when the entry has no member; an error that says what is wrong with it otherwise.
base::Result<std::optional<ChunkIndexRef>> chunkIndexRefOf(const ManifestFile& entry);

// The member's JSON, for the tool that writes the manifest.
base::json::Raw chunkIndexMember(const ChunkIndexRef& ref);

// The index in `bytes`, got where `ref` says: the size and SHA-256 of ref, and an index of the
// entry's size and SHA-256.
base::Result<ChunkIndex> openChunkIndex(std::string_view bytes, const ChunkIndexRef& ref, const ManifestFile& entry);

// GETs the index at `url` over the client, reading no more than ref.Size bytes of the body, and
// opens it. A cancellation is the context's own error.
base::Result<ChunkIndex> fetchChunkIndex(const base::Context& ctx, sys::HttpClient& client, const std::string& url,
                                         const ChunkIndexRef& ref, const ManifestFile& entry);

}  // namespace launcher
