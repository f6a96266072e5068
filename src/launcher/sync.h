// Brings the game folder into agreement with a validated manifest: verifies what is there
// (reading content only where the hash changed or on repair), then downloads what is missing or
// different, one file after the other, reporting progress all the way.
#pragma once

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
// every chunk, so it must be cheap.
using ProgressFunc = std::function<void(const ClientProgress* progress)>;

inline constexpr const char* kPhaseVerifying = "verificando";
inline constexpr const char* kPhaseDownloading = "baixando";

// Gives how many files it downloaded.
base::Result<int> syncClientFiles(const base::Context& ctx, const Manifest& manifest, const std::string& base,
                                  const std::string& clientDir, bool repair, const std::optional<SyncedHashes>& synced,
                                  const base::LogFunc& logf, const ProgressFunc& onProgress);

}  // namespace launcher
