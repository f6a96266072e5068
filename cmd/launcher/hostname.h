// The node name of this installation in the private network, kept in the state folder so the
// installation shows up as one stable node instead of a new one at every start.
#pragma once

#include <string>
#include <string_view>

#include "base/errors.h"

namespace launchercmd {

inline constexpr std::string_view kHostnamePrefix = "tavuro-android-";

// The trimmed content of stateDir/hostname.txt; when that is missing or blank, a fresh name,
// kHostnamePrefix and six random hexadecimal digits, saved there (0600) for the next start. A
// failure to save is ignored: the name then serves this run only. Fails only when the system's
// random source does.
base::Result<std::string> persistedHostname(std::string_view stateDir);

}  // namespace launchercmd
