// Brings the game folder into agreement with a validated manifest: verifies what is there
// (reading content only where the hash changed or on repair, several files at once), then
// downloads what is missing or different, several files at once in manifest order over kept
// connections, reporting progress all the way (sync_progress.h says what the records show). A
// file with a chunk index on an HTTP(S) base is rebuilt from the chunks the player has and ranges
// of the rest (download.h); one that changed on the server is listed without being read first.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/errors.h"
#include "base/log.h"
#include "filesync/client_progress.h"
#include "filesync/synced_hashes.h"
#include "filesync/transfer_retry.h"
#include "publication/manifest.h"

namespace launcher {

// Transfers in flight at once. Small files cost about one round trip each, so on a far link their
// count sets the pace: through 50 ms and 100 Mbit/s, 500 files of 16 KiB and one of 8 MiB took
// 1.27x curl --parallel-max 8's time with 6, 1.04x with 8, 0.77x with 12 and 0.63x with 16
// (bench/README.md); 12 keeps the load on the owner's server modest.
inline constexpr std::size_t kDownloadTransfers = 12;

// Gives how many files it downloaded. A fault of one transfer that may pass is tried again for
// that file alone, as `retry` says, with one log line per new try ("PATH: CAUSE; tentando de novo
// em N s"), while the others go on. The first lasting failure, or a file that keeps failing,
// cancels the files still travelling (their part files stay for the next run) and is the error
// given. Every file downloaded has its data on the disk and its name when this returns, so the
// sync record written after it names nothing that a power cut could empty. `logf` is called as
// `onProgress` is.
base::Result<int> syncClientFiles(const base::Context& ctx, const Manifest& manifest, const std::string& base,
                                  const std::string& clientDir, bool repair, const std::optional<SyncedHashes>& synced,
                                  const base::LogFunc& logf, const ProgressFunc& onProgress,
                                  const RetryPolicy& retry = RetryPolicy{});

}  // namespace launcher
