// What the game folder held after the last complete synchronisation ("client-synced.json"), so a
// start reads a file's content only when the manifest's hash for it has changed since then.
// Only a sync that read or downloaded every file it could not vouch for writes it, so each hash
// listed was seen on disk once.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "publication/manifest.h"

namespace launcher {

// Manifest path to its lower-case hex SHA-256.
using SyncedHashes = std::map<std::string, std::string>;

inline constexpr std::string_view kSyncedHashesName = "client-synced.json";

// The recorded hashes; none when stateDir is empty or the record is missing, empty or unreadable.
// The previous run's manifest-cache.json is no stand-in: that run may have failed before the
// files matched it.
std::optional<SyncedHashes> loadSyncedHashes(const std::string& stateDir);

// Records every entry of the manifest just synchronised: each was read, downloaded, or trusted on
// a record of the same hash. Failures are ignored: they only cost a fuller check next time.
void saveSyncedHashes(const std::string& stateDir, const Manifest& manifest);

}  // namespace launcher
