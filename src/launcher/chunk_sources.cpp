#include "launcher/chunk_sources.h"

#include <unordered_map>
#include <unordered_set>

#include "launcher/chunker.h"
#include "launcher/download.h"
#include "launcher/file_hash.h"
#include "launcher/parallel.h"
#include "sys/regular_file.h"

namespace launcher {
namespace {

// The part file is checked in batches of about this many bytes, several at once.
constexpr std::int64_t kCheckBatchBytes = std::int64_t{4} << 20;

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

// Marks InPart every chunk whose bytes are at their place in the part file.
base::Error markInPart(const base::Context& ctx, const std::string& partPath, const ChunkIndex& index,
                       std::vector<ChunkSource>& sources) {
  auto part = sys::RegularFile::open(partPath);
  if (!part) return {};
  const auto size = static_cast<std::int64_t>((*part)->size());
  std::vector<std::size_t> batchStarts;
  std::size_t end = 0;  // chunks [0, end) lie wholly inside the part file
  for (std::int64_t batchBytes = kCheckBatchBytes; end < index.chunks.size(); ++end) {
    const IndexedChunk& chunk = index.chunks[end];
    if (chunk.offset + chunk.length > size) break;
    if (batchBytes >= kCheckBatchBytes) {
      batchStarts.push_back(end);
      batchBytes = 0;
    }
    batchBytes += chunk.length;
  }
  batchStarts.push_back(end);
  return forEachInParallel(ctx, batchStarts.size() - 1, hashThreads(),
                           [&](const base::Context& jobCtx, std::size_t batch) {
                             std::vector<std::uint8_t> buffer(index.sizes.max);
                             for (std::size_t i = batchStarts[batch]; i < batchStarts[batch + 1]; ++i) {
                               if (base::Error canceled = jobCtx.err()) return canceled;
                               const IndexedChunk& chunk = index.chunks[i];
                               const std::span<std::uint8_t> bytes(buffer.data(), chunk.length);
                               if (readWhole(**part, chunk.offset, bytes) && chunkDigest(bytes) == chunk.digest) {
                                 sources[i].kind = ChunkSource::Kind::InPart;
                               }
                             }
                             return base::Error();
                           });
}

// Points every chunk still to fetch at the first seed that holds its content.
base::Error findInSeeds(const base::Context& ctx, const std::string& partPath, const std::vector<std::string>& seeds,
                        const ChunkIndex& index, std::vector<ChunkSource>& sources) {
  // The chunks each content is wanted for, and the lengths wanted: a seed chunk of a length no
  // wanted chunk has needs no digest, which spares most of the hashing of a seed that changed.
  std::unordered_map<ChunkKey, std::vector<std::size_t>, ChunkKeyHash> wanted;
  std::vector<bool> wantedLength(std::size_t{index.sizes.max} + 1, false);
  for (std::size_t i = 0; i < index.chunks.size(); ++i) {
    if (sources[i].kind != ChunkSource::Kind::Fetch) continue;
    wanted[keyOf(index.chunks[i])].push_back(i);
    wantedLength[index.chunks[i].length] = true;
  }
  std::size_t left = wanted.size();
  for (std::size_t seed = 0; seed < seeds.size() && left > 0; ++seed) {
    // An earlier manifest may have listed a file where this download's part file now is.
    if (seeds[seed] == partPath) continue;
    const base::Error err =
        cutFile(ctx, seeds[seed], index.sizes, [&](std::int64_t offset, std::span<const std::uint8_t> bytes) {
          if (!wantedLength[bytes.size()]) return true;
          const auto found = wanted.find({static_cast<std::uint32_t>(bytes.size()), chunkDigest(bytes)});
          if (found == wanted.end() || found->second.empty()) return true;
          for (const std::size_t i : found->second) sources[i] = {ChunkSource::Kind::Seed, seed, offset};
          found->second.clear();
          return --left > 0;
        });
    // A seed that cannot be read holds nothing.
    if (err && ctx.err()) return ctx.err();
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
    if (listed.contains(path) || validateManifestPath(path)) continue;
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
