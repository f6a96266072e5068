// The client manifest: the list of the game client's files with their sizes and SHA-256 that the
// server's owner publishes. Loaded with a fallback to the last good copy, validated so that no
// entry can point outside the game folder, and the base the files are downloaded from.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "base/json.h"
#include "base/log.h"
#include "content/sha256_hex.h"
#include "publication/publication_trust.h"

namespace launcher {

struct ManifestFile {
  std::string Path;  // relative to the game folder, "/" between segments
  std::int64_t Size = 0;
  Sha256Hex SHA256;  // must be a digest: validation refuses an entry whose text was not one
  // Optional: where the file's chunk index is, read by chunkIndexRefOf (chunk_index_ref.h). Not
  // validated with the rest: a malformed one costs only the partial download of this file.
  base::json::Raw ChunkIndex{};
  static constexpr auto fields() {
    return std::tuple{base::json::field("path", &ManifestFile::Path), base::json::field("size", &ManifestFile::Size),
                      base::json::field("sha256", &ManifestFile::SHA256),
                      base::json::field("chunkIndex", &ManifestFile::ChunkIndex, base::json::omitempty)};
  }
};

struct Manifest {
  std::string Version;
  std::int64_t TotalBytes = 0;
  std::vector<ManifestFile> Files;
  static constexpr auto fields() {
    return std::tuple{base::json::field("version", &Manifest::Version),
                      base::json::field("totalBytes", &Manifest::TotalBytes),
                      base::json::field("files", &Manifest::Files)};
  }
};

// The manifest could be had neither fresh nor from the cache; the text is err's.
struct manifestFetchError {
  base::Error err;
};
// Getting one file failed: "path: err".
struct downloadError {
  std::string path;
  base::Error err;
};
// A finished download did not have the manifest's size and SHA-256.
struct corruptFileError {
  std::string path;
};
// Creating or writing a local file failed (a full disk, a file where a folder should be, ...), so
// the player is told about the disk rather than the internet. Keeps the cause's text.
struct diskError {};

base::Error newManifestFetchError(base::Error err);
base::Error newDownloadError(std::string path, base::Error err);
base::Error newCorruptFileError(std::string path);
base::Error newDiskError(base::Error err);

inline constexpr std::string_view kManifestCacheName = "manifest-cache.json";
// A download lands in the target's name with this added, and takes the real name only once checked.
inline constexpr std::string_view kPartSuffix = ".part";
inline constexpr std::chrono::seconds kManifestFetchTimeout{30};
inline constexpr std::size_t kManifestMaxBytes = std::size_t{16} << 20;

// "http://" or "https://" exactly; anything else is a local path.
bool isHTTPSource(std::string_view source);

// The checks of one manifest path that do not depend on the other entries: it must be a clean,
// relative slash path inside the game folder that Windows can also create, and not one of the
// launcher's own files.
base::Error validateManifestPath(std::string_view path);

// The first problem of the manifest, or none. Every SHA256 was read trimmed and in either case.
base::Error validateManifest(Manifest& manifest);

// Fetches and validates the manifest, keeping the last good document in stateDir (when not empty)
// and falling back to it. With a verifier, the document and the cached copy count only with a
// valid signature. Failures carry a manifestFetchError around the fresh attempt's error; a
// cancellation comes back as the context's own error.
base::Result<Manifest> loadManifest(const base::Context& ctx, const std::string& source, const std::string& stateDir,
                                    const base::LogFunc& logf, const PublicationVerifier* verifier = nullptr);

// The raw bytes of an HTTP(S) address (GET as it is, body cut at kManifestMaxBytes) or a file.
base::Result<std::string> fetchWithContext(const base::Context& ctx, const std::string& source,
                                           std::chrono::milliseconds timeout);

// Where the client files are fetched from: the configured base, else the manifest's own folder.
// An HTTP(S) result ends in "/"; anything else is a local folder.
std::string resolveBaseURL(const std::string& source, const std::string& base);

}  // namespace launcher
