// Finding the chunks of a new file among the bytes the player already has: in the part file an
// earlier run left (each chunk checked at its own place, so a resumed download keeps whatever
// landed whole, whichever route brought it) and in the seeds, the local files that may share
// content with the new one, cut the way the index was.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "content/chunk_index.h"
#include "filesync/delta_plan.h"
#include "filesync/synced_hashes.h"
#include "publication/manifest.h"

namespace launcher {

// The seeds of an entry, in the order they are searched: the file now at the entry's own path,
// then every file the last sync's record lists and the new manifest does not (a renamed or split
// pack). Nothing else is read. Paths the manifest rules refuse are left out, so a damaged record
// never sends the search outside the game folder, and so are part files, which other transfers
// may be writing.
std::vector<std::string> seedPathsFor(const std::string& clientDir, const ManifestFile& entry, const Manifest& manifest,
                                      const std::optional<SyncedHashes>& synced);

// Where each chunk of the index is: InPart when the part file holds it at its place, else Seed
// from the first seed that holds it, else Fetch. Seeds are cut in turn, and the search ends as
// soon as nothing is left to find. A part file or seed that cannot be read holds nothing; only a
// cancellation is an error.
base::Result<std::vector<ChunkSource>> locateChunks(const base::Context& ctx, const std::string& partPath,
                                                    const std::vector<std::string>& seeds, const ChunkIndex& index);

}  // namespace launcher
