#include "sys/browser.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace sys {

namespace {

// Processes start from a path as given, so the opener is looked up on PATH here, as a shell
// would; without a match the bare name stays and starting it reports the failure.
std::string findOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  for (std::string_view rest = path ? path : ""; !rest.empty();) {
    const auto colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (folder.empty()) continue;
    std::string candidate = std::string(folder) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return name;
}

}  // namespace

BrowserCommand browserCommand(const std::string& url) { return {findOnPath("xdg-open"), {url}}; }

}  // namespace sys
