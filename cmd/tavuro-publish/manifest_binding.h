// client.manifestSha256 in the owner's configuration file: set to the digest of the manifest it
// names, with the rest of the owner's text (order, spacing, comments, members the launcher does
// not know) kept byte for byte.
#pragma once

#include <string>
#include <string_view>

#include "base/errors.h"
#include "content/sha256_hex.h"

namespace publish {

// The configuration's text with client.manifestSha256 set to `digest`: the member's value
// replaced where it stands, or the member added after "manifestUrl" in the same layout. Fails on a
// text that is not a configuration with a client block, or where the edit would read back as
// anything but that one change.
base::Result<std::string> withManifestDigest(std::string_view configText, const launcher::Sha256Hex& digest);

// Sets it in the file at `configPath` unless it holds that digest already, keeping the file's
// permissions. Gives the line that tells the owner what happened.
base::Result<std::string> bindManifest(const std::string& configPath, const launcher::Sha256Hex& digest);

}  // namespace publish
