// The manifest's records as the owner publishes them: the list of the client's files with their
// sizes and SHA-256.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "base/json.h"
#include "content/sha256_hex.h"

namespace launcher {

struct ManifestFile {
  std::string Path;  // relative to the game folder, "/" between segments
  std::int64_t Size = 0;
  Sha256Hex SHA256;  // must be a digest: validation refuses an entry whose text was not one
  // Optional: where the file's chunk index is, read by chunkIndexRefOf (chunk_index_ref.h). Not
  // validated with the rest: a malformed one costs only the partial download of this file.
  base::json::Raw ChunkIndex{};
  static constexpr auto fields() {
    return std::tuple{base::json::field("path", &ManifestFile::Path), base::json::field("size", &ManifestFile::Size),
                      base::json::field("sha256", &ManifestFile::SHA256),
                      base::json::field("chunkIndex", &ManifestFile::ChunkIndex, base::json::omitempty)};
  }
};

struct Manifest {
  std::string Version;
  std::int64_t TotalBytes = 0;
  std::vector<ManifestFile> Files;
  static constexpr auto fields() {
    return std::tuple{base::json::field("version", &Manifest::Version),
                      base::json::field("totalBytes", &Manifest::TotalBytes),
                      base::json::field("files", &Manifest::Files)};
  }
};

}  // namespace launcher
