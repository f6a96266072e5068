/*
 * Keeps a map from manifest path to hash between runs. Loading prefers the saved record and
 * otherwise rebuilds the map from the cached manifest; a source that cannot be used yields no
 * record, not an error.
 */
#include "launcher/synced_hashes.h"

#include "base/files.h"
#include "base/json.h"
#include "sys/files.h"

namespace launcher {

std::optional<SyncedHashes> loadSyncedHashes(const std::string& stateDir) {
  if (stateDir.empty()) return std::nullopt;
  if (const auto text = base::readFile(base::joinPath(stateDir, kSyncedHashesName))) {
    auto hashes = base::json::decode<SyncedHashes>(*text);
    // An empty map counts as unusable, so the cached manifest gets its turn.
    if (hashes && !hashes->empty()) return std::move(*hashes);
  }
  const auto cached = base::readFile(base::joinPath(stateDir, kManifestCacheName));
  if (!cached) return std::nullopt;
  auto manifest = base::json::decode<Manifest>(*cached);
  // validateManifest gives an error, so a true value here means the manifest was refused.
  if (!manifest || validateManifest(*manifest)) return std::nullopt;
  SyncedHashes hashes;
  for (const ManifestFile& file : manifest->Files) hashes[file.Path] = file.SHA256;
  return hashes;
}

void saveSyncedHashes(const std::string& stateDir, const Manifest& manifest) {
  if (stateDir.empty()) return;
  SyncedHashes hashes;
  for (const ManifestFile& file : manifest.Files) hashes[file.Path] = file.SHA256;
  if (base::makeDirs(stateDir, base::kOwnerOnlyDir)) return;
  (void)sys::replaceFile(base::joinPath(stateDir, kSyncedHashesName), base::json::encode(hashes), base::kOwnerOnlyFile);
}

}  // namespace launcher
