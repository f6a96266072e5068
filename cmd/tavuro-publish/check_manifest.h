#pragma once

#include <span>
#include <string>

#include "output.h"

namespace publish {

// check-manifest SOURCE: loads and validates the manifest as the launcher does, without a cache.
// Status 0 ok, 1 not usable, 2 wrong usage.
CommandResult checkManifest(std::span<const std::string> args);

}  // namespace publish
