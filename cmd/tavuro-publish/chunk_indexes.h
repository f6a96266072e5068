// The chunk indexes of a publication as the owner's tool writes and reads them: written into the
// client folder's tavuro-index/ by `manifest`, read back through the base the client files come
// from (an HTTP(S) URL or a folder) by `check-manifest`, `check-config --deep` and `diff`.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/errors.h"
#include "content/chunk_index.h"
#include "publication/manifest.h"
#include "sys/http.h"

namespace publish {

// The index the entry's member names, from `base`; none when it names none. The errors say what
// is wrong with the member or the index, in the launcher's words.
base::Result<std::optional<launcher::ChunkIndex>> loadChunkIndex(const base::Context& ctx, sys::HttpClient& client,
                                                                 const std::string& base,
                                                                 const launcher::ManifestFile& entry);

struct IndexWrites {
  int written = 0;  // new, or replacing a file that held other bytes
  int kept = 0;     // already there, byte for byte
  int removed = 0;  // no longer named by the manifest
};

// Writes every index (its path under dir, as the manifest member names it, to its bytes) into
// dir's tavuro-index/, and removes the indexes there that none of them is any more.
base::Result<IndexWrites> writeChunkIndexes(const std::string& dir, const std::map<std::string, std::string>& indexes);

}  // namespace publish
