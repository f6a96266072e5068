// Getting one client file into the game folder: into "<target>.part" first (resumed with an HTTP
// range request when an earlier run left one, or rebuilt from the chunks the player has and ranges
// of the rest when the entry has a chunk index), then checked for the manifest's size and SHA-256,
// and only then moved over the target. A damaged download never takes a real file's name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "base/log.h"
#include "content/file_hash.h"
#include "filesync/delta_download.h"
#include "publication/manifest.h"
#include "sys/http.h"

namespace launcher {

// Told how many bytes of the file being fetched are now on disk.
using ByteCountFunc = std::function<void(std::int64_t bytes)>;

inline constexpr std::size_t kDownloadChunkBytes = 64 * 1024;

// What rebuilding an entry from its chunk index takes beside the whole download.
struct PartialRoute {
  DeltaSource source;              // deltaSourceFor's
  std::vector<std::string> seeds;  // seedPathsFor's
  DeltaProgress progress;          // the bytes downloaded, against the bytes to download
  DeltaLimits limits;
  base::LogFunc logf;  // the partial download's lines
};

// Brings one entry into the game folder from `base` (an HTTP(S) URL or a local folder), over
// `client`'s connections. With a `partial` route (an HTTP(S) base only), the part file is built
// from the seeds and ranges, without the resume table: a part file so built holds chunks at their
// places, which the partial download checks one by one. When the partial download cannot be had
// (logged) the file is downloaded whole from its start; when what it built fails the final check,
// the file is downloaded whole once. Its progress then goes through partial->progress, counting
// every byte downloaded, and onBytes is not called. A fault of a range is a downloadError, as a
// fault of the whole download is: the next try goes on from what the part file holds.
base::Error downloadManifestFile(const base::Context& ctx, sys::HttpClient& client, const std::string& base,
                                 const std::string& clientDir, const ByteCountFunc& onBytes, const ManifestFile& entry,
                                 const PartialRoute* partial = nullptr);

// At most two GET requests: "Range: bytes=offset-" when offset > 0 (206 appends to the part file
// once its Content-Range says it goes on from there, 200 rewrites it, 416 deletes it and asks for
// the whole file once more). The part file is opened only with the first byte of the body, so an
// answer that brings none leaves it as it was. Failures carry a downloadError: a status other
// than these (httpStatusError), a 206 of another place (answerError), a body that ends before the
// file does (answerError; what came stays), a transport failure; a cancellation noticed between
// chunks is returned as the context's own error. A body that would take the file past the entry's
// Size ends the transfer at once and the part file is deleted.
// With a `digest`, the part file's content is hashed on the way: its first `offset` bytes are read
// once before the request, the rest is taken as it is written.
base::Error fetchToPart(const base::Context& ctx, sys::HttpClient& client, const std::string& url,
                        const std::string& partPath, std::int64_t offset, const ByteCountFunc& onBytes,
                        const ManifestFile& entry, PartDigest* digest = nullptr);

// Moves the part file into place when it has the entry's size and SHA-256; otherwise deletes it
// and fails with a corruptFileError. The part file's digest (lower-case hex), when it was taken
// as its bytes were written, stands in for reading it back.
base::Error finalizePartFile(const base::Context& ctx, const std::string& partPath, const std::string& target,
                             const ManifestFile& entry, const std::optional<std::string>& contentSha256 = std::nullopt);

// Moves the part file over the target in one step; when that is refused (the target held open by
// another program, say), the target stays as it was.
base::Error renamePart(const std::string& partPath, const std::string& target, const std::string& manifestPath);

}  // namespace launcher
