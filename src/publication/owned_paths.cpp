#include "publication/owned_paths.h"

#include <algorithm>
#include <array>
#include <string>

#include "base/strings.h"

namespace launcher {

bool isLauncherOwnedPath(std::string_view path) {
  static constexpr std::array<std::string_view, 6> kOwnedFiles = {
      "launcher.exe", "launcher.exe.new", "launcher.exe.old", "launcher.log", "launcher-crash.log", "lintwax.json"};
  static constexpr std::string_view kRouterFolder = "tavuro-net";
  const std::string lowered = base::toLowerAscii(path);
  if (std::ranges::find(kOwnedFiles, lowered) != kOwnedFiles.end()) return true;
  return lowered.substr(0, lowered.find('/')) == kRouterFolder;
}

}  // namespace launcher
