#pragma once

#include <span>
#include <string>

#include "output.h"
#include "publication/manifest.h"

namespace publish {

// check-manifest SOURCE [--base BASE]: loads and validates the manifest as the launcher does,
// without a cache, and every chunk index it names (present, of its size and SHA-256, its chunks
// adding up to the file). Status 0 ok, 1 the manifest or an index not usable, 2 wrong usage.
CommandResult checkManifest(std::span<const std::string> args);

// "manifesto ok: N arquivo(s), B bytes", without the line's end.
std::string manifestOkLine(const launcher::Manifest& manifest);

}  // namespace publish
