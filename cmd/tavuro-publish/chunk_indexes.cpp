#include "chunk_indexes.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "base/files.h"
#include "base/format.h"
#include "filesync/game_folder.h"
#include "publication/chunk_index_ref.h"
#include "sys/files.h"

namespace publish {
namespace fs = std::filesystem;

base::Result<std::optional<launcher::ChunkIndex>> loadChunkIndex(const base::Context& ctx, sys::HttpClient& client,
                                                                 const std::string& base,
                                                                 const launcher::ManifestFile& entry) {
  const auto ref = launcher::chunkIndexRefOf(entry);
  if (!ref) return base::fail(ref.error());
  if (!*ref) return std::nullopt;
  if (launcher::isHTTPSource(base)) {
    auto index = launcher::fetchChunkIndex(ctx, client, launcher::buildFileURL(base, (*ref)->Path), **ref, entry);
    if (!index) return base::fail(index.error());
    return std::optional(std::move(*index));
  }
  const std::string path = launcher::manifestTarget(base, (*ref)->Path);
  std::error_code code;
  const auto size = fs::file_size(base::fsPath(path), code);
  if (code) return base::fail(base::Errorf("%s: %s", path, code.message()));
  // Read no more than an index of this entry can be, as the launcher reads it.
  if (static_cast<std::int64_t>(size) > (*ref)->Size) {
    return base::fail(base::Errorf("o índice tem mais que os %d bytes que o manifesto diz", (*ref)->Size));
  }
  const auto bytes = base::readFile(path);
  if (!bytes) return base::fail(bytes.error());
  auto index = launcher::openChunkIndex(*bytes, **ref, entry);
  if (!index) return base::fail(index.error());
  return std::optional(std::move(*index));
}

base::Result<IndexWrites> writeChunkIndexes(const std::string& dir, const std::map<std::string, std::string>& indexes) {
  IndexWrites writes;
  const std::string folder = launcher::manifestTarget(dir, std::string(launcher::kChunkIndexFolder));
  if (!indexes.empty()) {
    if (base::Error err = base::makeDirs(folder, launcher::kGameFolderPerms)) return base::fail(err);
  }
  for (const auto& [path, bytes] : indexes) {
    const std::string target = launcher::manifestTarget(dir, path);
    // An index is named by the file it describes, so one already there with these bytes stays:
    // a folder copied from the previous version with hard links keeps sharing it.
    if (const auto existing = base::readFile(target); existing && *existing == bytes) {
      ++writes.kept;
      continue;
    }
    if (base::Error err = sys::replaceFile(target, bytes, base::kPublicFile)) return base::fail(err);
    ++writes.written;
  }
  // Gathered first and removed after, so the folder does not change under the listing.
  std::vector<fs::path> stale;
  std::error_code code;
  for (fs::directory_iterator it(base::fsPath(folder), code); !code && it != fs::directory_iterator();
       it.increment(code)) {
    const std::string name = base::pathText(it->path().filename());
    std::error_code ignored;
    if (!name.ends_with(".tci") || !it->is_regular_file(ignored)) continue;
    if (!indexes.contains(std::string(launcher::kChunkIndexFolder) + "/" + name)) stale.push_back(it->path());
  }
  for (const fs::path& path : stale) {
    if (fs::remove(path, code); code) {
      return base::fail(base::Errorf("remove %s: %s", base::pathText(path), code.message()));
    }
    ++writes.removed;
  }
  return writes;
}

}  // namespace publish
