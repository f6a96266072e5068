// Keeps the launcher's and the router's executables at the builds the server owner publishes:
// installs a missing one, replaces one whose SHA-256 differs, and never leaves a half-written or
// unverified file under the executable's name. A running executable cannot be overwritten on
// Windows but can be renamed, so the replaced build moves aside to "<exe>.old" and the new build
// takes effect the next time the program starts.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/errors.h"
#include "base/log.h"
#include "publication/config.h"

namespace launcher {

// No published build may be larger than this, nor take longer to download.
inline constexpr std::uint64_t kMaxBuildBytes = std::uint64_t{128} << 20;
inline constexpr auto kBuildDownloadTimeout = std::chrono::seconds(300);

// Brings `exe` to the published build. Does nothing when `exe` is empty or the block is absent or
// has no URL. On any failure the installed executable stays usable under its own name. An
// executable found missing or empty is first given back the build kept under "<exe>.old".
base::Error selfUpdate(const base::Context& ctx, const std::string& exe, const std::optional<LauncherUpdate>& block,
                       const base::LogFunc& logf);

// The SHA-256 of the file's content as 64 lower-case hexadecimal digits.
base::Result<std::string> fileSHA256(const base::Context& ctx, const std::string& path);

// Downloads `url` into `dest` (made afresh, mode 0755: a file or link already there is removed,
// never written through), hashing it on the way, and fails unless the content's digest equals
// `wantSHA256` (lower-case hexadecimal) and its size is at most `maxBytes`. On success the file is
// on the disk. After a failure `dest` may hold a partial file; the caller removes it.
base::Error downloadVerified(const base::Context& ctx, const std::string& url, const std::string& dest,
                             const std::string& wantSHA256, std::uint64_t maxBytes = kMaxBuildBytes);

}  // namespace launcher
