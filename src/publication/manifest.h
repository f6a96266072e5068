// The client manifest: the list of the game client's files with their sizes and SHA-256 that the
// server's owner publishes. Loaded with a fallback to the last good copy, validated so that no
// entry can point outside the game folder, and the base the files are downloaded from.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "base/log.h"
#include "publication/document_fetch.h"
#include "publication/manifest_records.h"

namespace launcher {

class PublicationVerifier;

// The manifest could be had neither fresh nor from the cache; the text is err's.
struct manifestFetchError {
  base::Error err;
};
base::Error newManifestFetchError(base::Error err);

// The manifest is not the one the configuration names by its SHA-256 (client.manifestSha256).
struct manifestDigestError {
  Sha256Hex got;
  Sha256Hex want;
};
base::Error newManifestDigestError(const Sha256Hex& got, const Sha256Hex& want);

inline constexpr std::string_view kManifestCacheName = "manifest-cache.json";
inline constexpr std::size_t kManifestMaxBytes = std::size_t{16} << 20;
inline constexpr FetchLimits kManifestFetchLimits{std::chrono::seconds(30), kManifestMaxBytes};

// The checks of one manifest path that do not depend on the other entries: it must be a clean,
// relative slash path inside the game folder that Windows can also create, and not one of the
// launcher's own files.
base::Error validateManifestPath(std::string_view path);

// The first problem of the manifest, or none. Every SHA256 was read trimmed and in either case.
base::Error validateManifest(Manifest& manifest);

// Fetches and validates the manifest, keeping the last good document in stateDir (when not empty)
// and falling back to it. With `bound` (the configuration's client.manifestSha256), the document
// and the cached copy count only with that digest, and no signature of their own is asked for;
// otherwise, with a verifier, only with a valid signature. Failures carry a manifestFetchError
// around the fresh attempt's error; a cancellation comes back as the context's own error.
base::Result<Manifest> loadManifest(const base::Context& ctx, const std::string& source, const std::string& stateDir,
                                    const base::LogFunc& logf, const PublicationVerifier* verifier = nullptr,
                                    const std::optional<Sha256Hex>& bound = std::nullopt);

// Where the client files are fetched from: the configured base, else the manifest's own folder.
// An HTTP(S) result ends in "/"; anything else is a local folder.
std::string resolveBaseURL(const std::string& source, const std::string& base);

}  // namespace launcher
