#include "filesync/synced_hashes.h"

#include "base/files.h"
#include "base/json.h"
#include "sys/files.h"

namespace launcher {

std::optional<SyncedHashes> loadSyncedHashes(const std::string& stateDir) {
  if (stateDir.empty()) return std::nullopt;
  const auto text = base::readFile(base::joinPath(stateDir, kSyncedHashesName));
  if (!text) return std::nullopt;
  auto hashes = base::json::decode<SyncedHashes>(*text);
  if (!hashes || hashes->empty()) return std::nullopt;
  return std::move(*hashes);
}

void saveSyncedHashes(const std::string& stateDir, const Manifest& manifest) {
  if (stateDir.empty()) return;
  SyncedHashes hashes;
  for (const ManifestFile& file : manifest.Files) hashes[file.Path] = file.SHA256.text();
  if (base::makeDirs(stateDir, base::kOwnerOnlyDir)) return;
  (void)sys::replaceFile(base::joinPath(stateDir, kSyncedHashesName), base::json::encode(hashes), base::kOwnerOnlyFile);
}

}  // namespace launcher
