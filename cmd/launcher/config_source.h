// Where the published configuration comes from when -config does not say.
#pragma once

#include <string>
#include <string_view>

#include <optional>

#include "base/errors.h"
#include "publication/minisign.h"

namespace launchercmd {

// The URL built into this launcher (the CMake cache variable TAVURO_DEFAULT_CONFIG_URL); empty
// unless the build set one.
extern const std::string_view kBuiltInConfigURL;

// builtIn when it is set; otherwise "configUrl" of routerDir/tavuro-net.json. The errors are the
// player's texts:
//   "sem -config e sem tavuro-net/tavuro-net.json: %v"   the file cannot be read
//   "tavuro-net.json sem configUrl"                      not JSON, or no non-empty configUrl
base::Result<std::string> defaultConfigURL(std::string_view builtIn, std::string_view routerDir);

// The owner's public key built in beside the URL (TAVURO_DEFAULT_PUBLIC_KEY); empty unless set.
extern const std::string_view kBuiltInPublicKey;

// The key the configuration and the manifest must be signed with, pinned where the configuration's
// address comes from: the command line's when given; with a built-in URL, the built-in key; else
// "publicKey" of routerDir/tavuro-net.json. None when that place names none. A key that cannot be
// read (in tavuro-net.json, one that is no text too, whatever "configUrl" holds) is an error,
// never a launcher that silently stops verifying:
//   "chave pública inválida em %s: %v"   (the place, the reason)
base::Result<std::optional<launcher::PublicKey>> ownerPublicKey(std::string_view commandLine,
                                                                std::string_view builtInURL,
                                                                std::string_view builtInKey,
                                                                std::string_view routerDir);

// Whether the pinned key comes from tavuro-net.json, the one place the launcher may move it to the
// owner's next key: a key on the command line or built in stays as it is.
bool pinIsInRouterSettings(std::string_view commandLine, std::string_view builtInURL);

// Rewrites "publicKey" of routerDir/tavuro-net.json to `key` in one step, keeping its other members.
base::Error movePinnedKey(std::string_view routerDir, const launcher::PublicKey& key);

}  // namespace launchercmd
