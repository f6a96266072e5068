// Small helpers shared by the manifest, download and sync tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/hex.h"
#include "publication/manifest.h"
#include "sys/crypto.h"

namespace launcher::testing {

inline std::string sha256Hex(std::string_view content) {
  sys::Sha256 hash;
  hash.update(content);
  const auto digest = hash.finish();
  return base::hexEncode(digest);
}

inline ManifestFile entryFor(std::string path, std::string_view content) {
  return {std::move(path), static_cast<std::int64_t>(content.size()), sha256Hex(content)};
}

// A content of `size` bytes that differs for each seed.
inline std::string contentOf(std::size_t size, char seed) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(seed + static_cast<char>(i % 23));
  return text;
}

// Collects log lines.
struct LogLines {
  std::vector<std::string> lines;
  base::LogFunc func() {
    return [this](std::string_view line) { lines.emplace_back(line); };
  }
};

}  // namespace launcher::testing
