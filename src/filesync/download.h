// Getting one client file into the game folder: into "<target>.part" first (resumed with an HTTP
// range request when an earlier run left one, or rebuilt from the chunks the player has and ranges
// of the rest when the entry has a chunk index), then checked for the manifest's size and SHA-256,
// and only then, its data on the disk, moved over the target. A damaged download never takes a
// real file's name.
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
#include "filesync/transfer_stall.h"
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
  DeltaLimits limits;              // its stall limits are the download's (DownloadSettings)
  base::LogFunc logf;              // the partial download's lines
};

// Moves the part file over the target in one step; when that is refused (the target held open by
// another program, say), the target stays as it was.
base::Error renamePart(const std::string& partPath, const std::string& target, const std::string& manifestPath);

// Hands the part file's data to the disk, unless `onDisk` says it is there already, then renames it
// over the target: a power cut must not leave the real name over bytes the disk never got, which
// the sync record would then vouch for. Failures are the disk's.
base::Error placePart(const std::string& partPath, const std::string& target, const std::string& manifestPath,
                      bool onDisk);

// How a part file that passed its check takes the target's name: placePart, or what a caller
// does in its place (the sync hands the file to a FilePlacer and goes on to the next).
using PlaceFunc = std::function<base::Error(const std::string& partPath, const std::string& target,
                                            const std::string& manifestPath, bool onDisk)>;

// What a download of one file takes beside its entry.
struct DownloadSettings {
  const PartialRoute* partial = nullptr;  // none: the whole route
  StallLimits stall{};                    // of every transfer, the ranges' too
  PlaceFunc place = placePart;
};

// Brings one entry into the game folder from `base` (an HTTP(S) URL or a local folder), over
// `client`'s connections. With a partial route (an HTTP(S) base only), the part file is built from
// the seeds and ranges, without the resume table: a part file so built holds chunks at their
// places, which the partial download checks one by one. When the partial download cannot be had
// (logged) the file is downloaded whole, going on from what the part file then holds (the chunks
// checked from its start, or what it held when the index could not be had) by the resume table,
// and once more from nothing should that fail the final check; when what the partial download
// built fails the final check, the file is downloaded whole once. Its progress then goes through
// partial->progress, counting every byte downloaded, and onBytes is not called. A fault of a range
// or of the index's transfer is a downloadError, as a fault of the whole download is: the next try
// goes on from what the part file holds.
base::Error downloadManifestFile(const base::Context& ctx, sys::HttpClient& client, const std::string& base,
                                 const std::string& clientDir, const ByteCountFunc& onBytes, const ManifestFile& entry,
                                 const DownloadSettings& settings = {});

// At most two GET requests, under the stall rule: "Range: bytes=offset-" when offset > 0 (206
// appends to the part file once its Content-Range says it goes on from there, 200 rewrites it, 416
// deletes it and asks for the whole file once more). The part file is opened only with the first
// byte of the body, so an answer that brings none leaves it as it was. Failures carry a
// downloadError: a status other than these (httpStatusError), a 206 of another place
// (answerError), a body that ends before the file does (answerError; what came stays), a stall
// (stallError; what came stays), a transport failure; a cancellation noticed between chunks is
// returned as the context's own error. A body that would take the file past the entry's Size is
// the connection's fault (answerError): the transfer ends at once and the part file loses what
// that answer wrote.
// With a `digest`, the part file's content is hashed on the way: its first `offset` bytes are read
// once before the request, the rest is taken as it is written.
base::Error fetchToPart(const base::Context& ctx, sys::HttpClient& client, const std::string& url,
                        const std::string& partPath, std::int64_t offset, const ByteCountFunc& onBytes,
                        const ManifestFile& entry, PartDigest* digest = nullptr, const StallLimits& stall = {});

// Places the part file (`place`) when it has the entry's size and SHA-256; otherwise deletes it
// and fails with a corruptFileError. The part file's digest (lower-case hex), when it was taken
// as its bytes were written, stands in for reading it back.
base::Error finalizePartFile(const base::Context& ctx, const std::string& partPath, const std::string& target,
                             const ManifestFile& entry, const std::optional<std::string>& contentSha256 = std::nullopt,
                             const PlaceFunc& place = placePart, bool onDisk = false);

}  // namespace launcher
