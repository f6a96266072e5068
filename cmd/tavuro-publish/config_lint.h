// What check-config warns about in a configuration the launcher accepts: keys it passes over (a
// misspelt "manifest_url" would leave every player without updates), a missing manifest URL, and
// fields it reads but never uses.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "publication/config.h"

namespace publish {

// Members named "//" are the owner's comments (the template of `init` has them) and pass.
inline constexpr std::string_view kCommentKey = "//";

// One line per warning, without its "aviso: " and line end, in a fixed order.
std::vector<std::string> configWarnings(const launcher::Config& config, std::string_view document);

// How long before its signature expires check-config starts to say so.
inline constexpr std::chrono::days kExpiryWarningAhead{14};

// The same for the signature the configuration is published with (its trusted comment): an
// expiry that is near, past or absent, and a manifest the signature does not bind.
std::vector<std::string> signatureWarnings(const launcher::Config& config, std::string_view trustedComment,
                                           std::chrono::system_clock::time_point now);

}  // namespace publish
