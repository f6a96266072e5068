/*
 * Turns a manifest path into the local file it lands in and into the address it is fetched from.
 */
#include "filesync/game_folder.h"

#include <algorithm>

#include "base/files.h"
#include "base/url.h"

namespace launcher {

std::string manifestTarget(const std::string& folder, const std::string& manifestPath) {
  return base::pathText((base::fsPath(folder) / base::fsPath(manifestPath)).make_preferred());
}

std::string buildFileURL(std::string_view base, std::string_view manifestPath) {
  // Trailing slashes of the base go, so the join has one; a base of slashes alone becomes empty.
  const auto last = base.find_last_not_of('/');
  std::string url(base.substr(0, last == std::string_view::npos ? 0 : last + 1));
  // The `<=` keeps an empty last segment: "a/" gives "/a/", and an empty path gives "/".
  for (std::size_t start = 0; start <= manifestPath.size();) {
    const std::size_t end = std::min(manifestPath.find('/', start), manifestPath.size());
    url += '/';
    url += base::escapePathSegment(manifestPath.substr(start, end - start));
    start = end + 1;
  }
  return url;
}

}  // namespace launcher
