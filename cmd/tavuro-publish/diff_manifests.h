#pragma once

#include <span>
#include <string>

#include "output.h"

namespace publish {

// diff OLD NEW: what a player whose client is at manifest OLD downloads to reach manifest NEW
// (files added and changed, with their bytes whole and, where NEW names chunk indexes, with the
// chunks the player's files already hold reused) and which files NEW no longer lists. Both are
// loaded and validated as the launcher does, without a cache; the indexes are read from each
// manifest's folder. Status 0 done, 1 a manifest is not
// usable, 2 wrong usage.
CommandResult diffManifests(std::span<const std::string> args);

}  // namespace publish
