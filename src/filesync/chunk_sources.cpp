#include "filesync/chunk_sources.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "base/parallel.h"
#include "content/chunk_hasher.h"
#include "content/chunker.h"
#include "content/file_hash.h"
#include "filesync/game_folder.h"
#include "publication/manifest_names.h"
#include "sys/regular_file.h"

namespace launcher {
namespace {

// Chunks are hashed in batches of about this many bytes, several batches at once.
constexpr std::int64_t kHashBatchBytes = std::int64_t{4} << 20;

struct Place {
  std::int64_t offset = 0;
  std::uint32_t length = 0;
};

// Reads exactly bytes.size() bytes at `offset`; false when the file has fewer or cannot be read.
bool readWhole(sys::RegularFile& file, std::int64_t offset, std::span<std::uint8_t> bytes) {
  for (std::size_t got = 0; got < bytes.size();) {
    const std::span<char> rest(reinterpret_cast<char*>(bytes.data()) + got, bytes.size() - got);
    const auto read = file.readAt(static_cast<std::uint64_t>(offset) + got, rest);
    if (!read || *read == 0) return false;
    got += *read;
  }
  return true;
}

// Hashes the bytes of `file` at each place, on as many threads as the file check uses, and calls
// onDigest(i, digest) for place i (from those threads, several at once). A place the file cannot
// give whole is passed over. Only a cancellation is an error.
base::Error hashPlaces(const base::Context& ctx, sys::RegularFile& file, const std::vector<Place>& places,
                       std::uint32_t longest, const std::function<void(std::size_t, const ChunkDigest&)>& onDigest) {
  std::vector<std::size_t> batchStarts;
  std::int64_t batchBytes = kHashBatchBytes;
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (batchBytes >= kHashBatchBytes) {
      batchStarts.push_back(i);
      batchBytes = 0;
    }
    batchBytes += places[i].length;
  }
  batchStarts.push_back(places.size());
  return base::forEachInParallel(ctx, batchStarts.size() - 1, hashThreads(),
                                 [&](const base::Context& jobCtx, std::size_t b) {
                                   std::vector<std::uint8_t> buffer(longest);
                                   for (std::size_t i = batchStarts[b]; i < batchStarts[b + 1]; ++i) {
                                     if (base::Error canceled = jobCtx.err()) return canceled;
                                     const std::span<std::uint8_t> bytes(buffer.data(), places[i].length);
                                     if (readWhole(file, places[i].offset, bytes)) onDigest(i, chunkDigest(bytes));
                                   }
                                   return base::Error();
                                 });
}

// Marks InPart every chunk whose bytes are at their place in the part file.
base::Error markInPart(const base::Context& ctx, const std::string& partPath, const ChunkIndex& index,
                       std::vector<ChunkSource>& sources) {
  auto part = sys::RegularFile::open(partPath);
  if (!part) return {};
  const auto size = static_cast<std::int64_t>((*part)->size());
  std::vector<Place> places;
  for (const IndexedChunk& chunk : index.chunks) {
    if (chunk.offset + chunk.length > size) break;
    places.push_back({chunk.offset, chunk.length});
  }
  return hashPlaces(ctx, **part, places, index.sizes.max, [&](std::size_t i, const ChunkDigest& digest) {
    if (digest == index.chunks[i].digest) sources[i].kind = ChunkSource::Kind::InPart;
  });
}

// Points every chunk still to fetch at the first seed that holds its content. Each seed is cut in
// one read, and the cuts of a length some wanted chunk has are hashed on the other cores as the
// cutting goes on; a seed chunk of another length needs no digest, which spares most of the
// hashing of a seed that changed. A seed that cannot be read to its end holds nothing.
base::Error findInSeeds(const base::Context& ctx, const std::string& partPath, const std::vector<std::string>& seeds,
                        const ChunkIndex& index, std::vector<ChunkSource>& sources) {
  std::unordered_map<ChunkKey, std::vector<std::size_t>, ChunkKeyHash> wanted;  // content -> chunks that want it
  std::vector<bool> wantedLength(std::size_t{index.sizes.max} + 1, false);
  for (std::size_t i = 0; i < index.chunks.size(); ++i) {
    if (sources[i].kind != ChunkSource::Kind::Fetch) continue;
    wanted[keyOf(index.chunks[i])].push_back(i);
    wantedLength[index.chunks[i].length] = true;
  }
  for (std::size_t seed = 0; seed < seeds.size() && !wanted.empty(); ++seed) {
    // An earlier manifest may have listed a file where this download's part file now is.
    if (seeds[seed] == partPath) continue;
    std::mutex mu;
    std::vector<std::pair<ChunkKey, std::int64_t>> held;  // guarded by mu: wanted contents and their offsets
    const base::Error err = hashChunks(
        ctx, seeds[seed], index.sizes, hashThreads(), [&](std::uint32_t length) { return wantedLength[length]; },
        [&](std::int64_t offset, std::uint32_t length, const ChunkDigest& digest) {
          ChunkKey key{length, digest};
          if (!wanted.contains(key)) return;
          std::lock_guard lock(mu);
          held.emplace_back(key, offset);
        });
    if (base::Error canceled = ctx.err()) return canceled;
    if (err) continue;
    // Several places of the seed may hold one content: its first place in file order is taken.
    std::ranges::sort(held, [](const auto& a, const auto& b) { return a.second < b.second; });
    for (const auto& [key, offset] : held) {
      const auto found = wanted.find(key);
      if (found == wanted.end()) continue;
      for (const std::size_t chunk : found->second) sources[chunk] = {ChunkSource::Kind::Seed, seed, offset};
      wanted.erase(found);
    }
  }
  return {};
}

}  // namespace

std::vector<std::string> seedPathsFor(const std::string& clientDir, const ManifestFile& entry, const Manifest& manifest,
                                      const std::optional<SyncedHashes>& synced) {
  std::vector<std::string> seeds{manifestTarget(clientDir, entry.Path)};
  if (!synced) return seeds;
  std::unordered_set<std::string_view> listed;
  for (const ManifestFile& file : manifest.Files) listed.insert(file.Path);
  for (const auto& [path, hash] : *synced) {
    // A part file of this sync may stand where an old manifest had a file.
    if (listed.contains(path) || validateManifestPath(path) || path.ends_with(kPartSuffix)) continue;
    seeds.push_back(manifestTarget(clientDir, path));
  }
  return seeds;
}

base::Result<std::vector<ChunkSource>> locateChunks(const base::Context& ctx, const std::string& partPath,
                                                    const std::vector<std::string>& seeds, const ChunkIndex& index) {
  std::vector<ChunkSource> sources(index.chunks.size());
  if (base::Error err = markInPart(ctx, partPath, index, sources)) return base::fail(err);
  if (base::Error err = findInSeeds(ctx, partPath, seeds, index, sources)) return base::fail(err);
  return sources;
}

}  // namespace launcher
