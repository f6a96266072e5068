// Where the published configuration comes from when -config does not say.
#pragma once

#include <string>
#include <string_view>

#include "base/errors.h"

namespace launchercmd {

// The URL built into this launcher (the CMake cache variable TAVURO_DEFAULT_CONFIG_URL); empty
// unless the build set one.
extern const std::string_view kBuiltInConfigURL;

// builtIn when it is set; otherwise "configUrl" of routerDir/tavuro-net.json. The errors are the
// player's texts:
//   "sem -config e sem tavuro-net/tavuro-net.json: %v"   the file cannot be read
//   "tavuro-net.json sem configUrl"                      not JSON, or no non-empty configUrl
base::Result<std::string> defaultConfigURL(std::string_view builtIn, std::string_view routerDir);

}  // namespace launchercmd
