#pragma once

#include <span>
#include <string>

#include "output.h"

namespace publish {

// diff OLD NEW: what a new manifest adds, changes and removes against the one players have now.
// Removed files are called out: the launcher never deletes a file, so they stay on players'
// disks. Status 0, 1 when a manifest cannot be loaded, 2 wrong usage.
CommandResult diffManifests(std::span<const std::string> args);

}  // namespace publish
