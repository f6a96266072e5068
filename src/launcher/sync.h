// Brings the game folder into agreement with a validated manifest: verifies what is there
// (reading content only where the hash changed or on repair, several files at once), then
// downloads what is missing or different, several files at once in manifest order over kept
// connections, reporting progress all the way (sync_progress.h says what the records show).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/errors.h"
#include "base/log.h"
#include "launcher/manifest.h"
#include "launcher/status.h"
#include "launcher/synced_hashes.h"

namespace launcher {

// Receives a fresh record per report, or null when the display should be cleared. Called after
// every chunk, so it must be cheap; called from the threads that move the files, never two calls
// at once.
using ProgressFunc = std::function<void(const ClientProgress* progress)>;

inline constexpr const char* kPhaseVerifying = "verificando";
inline constexpr const char* kPhaseDownloading = "baixando";

// Transfers in flight at once. On a link of 50 ms round trip, 6 (what browsers open per host)
// kept the link busy with small files and left the large ones their bandwidth; more gained
// nothing measurable (bench/README.md).
inline constexpr std::size_t kDownloadTransfers = 6;

// Gives how many files it downloaded. The first failure cancels the files still travelling (their
// part files stay for the next run) and is the error given. `logf` is called as `onProgress` is.
base::Result<int> syncClientFiles(const base::Context& ctx, const Manifest& manifest, const std::string& base,
                                  const std::string& clientDir, bool repair, const std::optional<SyncedHashes>& synced,
                                  const base::LogFunc& logf, const ProgressFunc& onProgress);

}  // namespace launcher
