// What the game folder held after the last complete synchronisation ("client-synced.json"), so a
// start reads a file's content only when the manifest's hash for it has changed since then.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/manifest.h"

namespace launcher {

// Manifest path to its lower-case hex SHA-256.
using SyncedHashes = std::map<std::string, std::string>;

inline constexpr std::string_view kSyncedHashesName = "client-synced.json";

// The recorded hashes; without that file, those of the previous run's manifest-cache.json; none
// when stateDir is empty or neither can be used.
std::optional<SyncedHashes> loadSyncedHashes(const std::string& stateDir);

// Records every entry of the manifest just synchronised. Failures are ignored: they only cost a
// fuller check next time.
void saveSyncedHashes(const std::string& stateDir, const Manifest& manifest);

}  // namespace launcher
