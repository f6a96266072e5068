// The chunk index reader, on bytes that are checked against their SHA-256 but may have been made
// by anyone. Oracles: an index it accepts has chunks within its sizes that cover the file without
// gap or overlap, and writes back to the very bytes it came from; and the reading of the manifest
// member never takes an index bigger than the file allows.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "content/chunk_index.h"
#include "fuzz_check.h"
#include "publication/chunk_index_ref.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto index = launcher::decodeChunkIndex(bytes)) {
    std::int64_t offset = 0;
    for (std::size_t i = 0; i < index->chunks.size(); ++i) {
      const launcher::IndexedChunk& chunk = index->chunks[i];
      FUZZ_CHECK(chunk.offset == offset);
      FUZZ_CHECK(chunk.length >= 1 && chunk.length <= index->sizes.max);
      FUZZ_CHECK(chunk.length >= index->sizes.min || i + 1 == index->chunks.size());
      offset += chunk.length;
    }
    FUZZ_CHECK(offset == index->fileSize);
    FUZZ_CHECK(static_cast<std::int64_t>(bytes.size()) <= launcher::maxChunkIndexBytes(index->fileSize));
    FUZZ_CHECK(launcher::encodeChunkIndex(*index) == bytes);
  }

  launcher::ManifestFile entry{"a.pak", static_cast<std::int64_t>(size) * 1000, std::string(64, 'a'), {}};
  entry.ChunkIndex.text = std::string(bytes);
  if (const auto ref = launcher::chunkIndexRefOf(entry); ref && *ref) {
    FUZZ_CHECK((*ref)->Size <= launcher::maxChunkIndexBytes(entry.Size));
    FUZZ_CHECK((*ref)->SHA256.size() == 64);
  }
  return 0;
}
