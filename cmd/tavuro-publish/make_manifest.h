#pragma once

#include <span>
#include <string>

#include "output.h"

namespace publish {

// manifest DIR [--version V] [-o FILE [--config CONFIG]]: the manifest of every regular file
// under DIR, hashed on all cores, checked by the launcher's own rules; with --config, its SHA-256
// goes into CONFIG's client.manifestSha256. Status 0 ok, 1 failed, 2 wrong usage.
CommandResult makeManifest(std::span<const std::string> args);

}  // namespace publish
