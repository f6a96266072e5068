// What the fuzz targets share: an oracle that fails loudly, so libFuzzer keeps the input, and
// the stay-inside test of a path.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(condition)                                                         \
  do {                                                                                \
    if (!(condition)) {                                                               \
      std::fprintf(stderr, "%s:%d: oracle failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                   \
    }                                                                                 \
  } while (0)

// Whether path lies below folder by its text: it starts with the folder and a separator, and no
// later step is empty, "." or "..".
inline bool insideFolder(const std::string& folder, const std::string& path) {
  if (!path.starts_with(folder + "/") && !path.starts_with(folder + "\\")) return false;
  const std::string rest = path.substr(folder.size());
  for (std::size_t start = 0; start < rest.size();) {
    const std::size_t end = std::min(rest.find_first_of("/\\", start + 1), rest.size());
    const std::string step = rest.substr(start + 1, end - start - 1);
    if (step.empty() || step == "." || step == "..") return false;
    start = end;
  }
  return true;
}
