/*
 * Turns the parts of an HTTP request that name a file and an offset into checked values, giving
 * nullopt for whatever it refuses.
 */
#include "request_target.h"

#include <algorithm>

#include "base/paths.h"
#include "base/url.h"
#include "filesync/game_folder.h"
#include "publication/manifest.h"

namespace publish {

std::optional<std::string> FileForTarget(const std::string& dir, const std::string& target) {
  const auto url = base::parseRequestUri(target);
  if (!url || !url->path.starts_with('/')) return std::nullopt;
  const std::string& path = url->path;
  if (path.find('\\') != std::string::npos || path.find('\0') != std::string::npos) return std::nullopt;
  // Checked on the path before cleaning: "/a/../b" stops at its second segment and never reaches
  // cleanSlashPath.
  for (std::size_t start = 1; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == "..") return std::nullopt;
    start = end + 1;
  }
  const std::string relative = base::cleanSlashPath(path).substr(1);
  if (relative.empty()) return std::nullopt;
  if (launcher::validateManifestPath(relative)) return std::nullopt;
  return launcher::manifestTarget(dir, relative);
}

std::optional<std::uint64_t> RangeStart(std::string_view range) {
  if (!range.starts_with("bytes=") || !range.ends_with('-') || range.size() < 8) return std::nullopt;
  const std::string_view digits = range.substr(6, range.size() - 7);
  // Up to 18 digits stay below 2^64, so stoull cannot overflow; "bytes=500-" gives 500. The size
  // check above has ensured at least one digit.
  if (digits.size() > 18 || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::stoull(std::string(digits));
}

}  // namespace publish
