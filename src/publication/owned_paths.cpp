#include "publication/owned_paths.h"

#include <algorithm>
#include <array>
#include <string>

#include "base/strings.h"

namespace launcher {
namespace {

// At the top of the program folder: the Windows build's and the native build's executable, each
// with the self-update's ".new" and ".old", the logs and the patch file.
constexpr std::array<std::string_view, 9> kOwnedFiles = {"launcher.exe", "launcher.exe.new",   "launcher.exe.old",
                                                         "launcher",     "launcher.new",       "launcher.old",
                                                         "launcher.log", "launcher-crash.log", "lintwax.json"};
constexpr std::string_view kRouterFolder = "tavuro-net";

std::string_view firstSegment(std::string_view path) { return path.substr(0, path.find('/')); }

// What a short alias keeps of a long name: the base (before the last dot, without dots and
// blanks) and the first three letters of the extension, in upper case.
struct ShortParts {
  std::string base;
  std::string extension;
};

ShortParts shortPartsOf(std::string_view longName) {
  const std::string name = base::toUpperAscii(longName);
  const auto dot = name.rfind('.');
  ShortParts parts;
  for (const char c : std::string_view(name).substr(0, dot)) {
    if (c != '.' && c != ' ') parts.base += c;
  }
  if (dot != std::string::npos) parts.extension = name.substr(dot + 1, 3);
  return parts;
}

bool isHexDigits(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// Whether `segment` has the form of a short (8.3) alias that a Windows folder may give
// `longName`: a base of at most eight letters with a tilde, an extension of at most three. Windows
// makes "LAUNCH~1.EXE" (up to six letters of the name, a tilde and a number) and, past the fourth
// of one prefix, two letters and four hexadecimal digits of a hash ("LA1B2C~1.EXE"); Wine makes up
// to four letters, tildes and three letters or digits of a hash ("LAUN~XYZ.EXE"). What follows
// the tilde is left open: the letters before it and the extension decide. So only names that
// begin like one of the launcher's and carry its extension are taken for it, and the game's own
// names with a tilde ("DATA~1.PAK", "LAUNCH~1.PAK") pass.
bool mayBeShortAliasOf(std::string_view segment, std::string_view longName) {
  const std::string name = base::toUpperAscii(segment);
  const auto dot = name.find('.');
  if (dot != std::string::npos && name.find('.', dot + 1) != std::string::npos) return false;
  const std::string_view stem = std::string_view(name).substr(0, dot);
  const std::string_view extension =
      dot == std::string::npos ? std::string_view() : std::string_view(name).substr(dot + 1);
  const auto tilde = stem.find('~');
  if (tilde == std::string_view::npos || tilde == 0 || stem.size() > 8 || extension.size() > 3) return false;
  const ShortParts alias = shortPartsOf(longName);
  if (extension != alias.extension) return false;
  const std::string_view prefix = stem.substr(0, tilde);
  if (alias.base.starts_with(prefix)) return true;
  return prefix.size() == 6 && alias.base.starts_with(prefix.substr(0, 2)) && isHexDigits(prefix.substr(2));
}

}  // namespace

bool isLauncherOwnedPath(std::string_view path) {
  const std::string lowered = base::toLowerAscii(path);
  if (std::ranges::find(kOwnedFiles, lowered) != kOwnedFiles.end()) return true;
  return firstSegment(lowered) == kRouterFolder;
}

bool mayAliasLauncherOwnedPath(std::string_view path) {
  const bool aliasesAFile =
      path.find('/') == std::string_view::npos &&
      std::ranges::any_of(kOwnedFiles, [&](std::string_view owned) { return mayBeShortAliasOf(path, owned); });
  return aliasesAFile || mayBeShortAliasOf(firstSegment(path), kRouterFolder);
}

}  // namespace launcher
