/*
 * Checks a list of patterns against a folder and reports the labels of those that no regular file
 * satisfies. Each pattern is expanded into candidate paths first, and only then are the candidates
 * tested on disk.
 */
#include "filesync/required_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/errors.h"
#include "base/files.h"
#include "base/wildcard.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;

// Paths under `folder` that match the slash-separated pattern, segment by segment.
base::Result<std::vector<fs::path>> glob(std::string_view folder, std::string_view pattern) {
  std::vector<fs::path> found{base::fsPath(folder)};
  std::size_t start = 0;
  // For "a/b" the passes start at 0 and 2, then start becomes 4, past the size of 3, and the loop
  // ends.
  while (start <= pattern.size() && !found.empty()) {
    const std::size_t slash = std::min(pattern.find('/', start), pattern.size());
    const std::string_view segment = pattern.substr(start, slash - start);
    start = slash + 1;
    // Leading, doubled and trailing slashes change nothing.
    if (segment.empty()) continue;
    std::vector<fs::path> next;
    for (const fs::path& dir : found) {
      if (!base::hasWildcardMeta(segment)) {
        // Not checked for existence here, so a result may name a missing path; hasRegularFile
        // filters those out.
        next.push_back(dir / base::fsPath(segment));
        continue;
      }
      std::error_code code;
      // A candidate that is missing, unreadable or no directory sets the code and adds no matches,
      // without throwing.
      for (fs::directory_iterator it(dir, code), end; !code && it != end; it.increment(code)) {
        auto matched = base::matchWildcard(segment, base::pathText(it->path().filename()));
        if (!matched) return base::fail(matched.error());
        if (*matched) next.push_back(it->path());
      }
    }
    found = std::move(next);
  }
  return found;
}

bool hasRegularFile(std::string_view folder, std::string_view pattern) {
  auto matches = glob(folder, pattern);
  if (!matches) return false;  // a malformed pattern finds nothing
  for (const fs::path& path : *matches) {
    std::error_code code;
    if (fs::is_regular_file(fs::status(path, code))) return true;
  }
  return false;
}

}  // namespace

std::vector<ClientFile> defaultClientFiles() {
  return {{"Kelvaran.exe", "Kelvaran.exe"},
          {"ijl15.dll", "ijl15.dll (lintwax)"},
          {"Kelvaran*.pak", "os arquivos Kelvaran*.pak"}};
}

std::vector<std::string> missingClientFiles(std::string_view folder, const std::vector<ClientFile>& files) {
  std::vector<std::string> missing;
  for (const ClientFile& file : files) {
    if (!hasRegularFile(folder, file.Pattern)) missing.push_back(file.Label);
  }
  return missing;
}

}  // namespace launcher
