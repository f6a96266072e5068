#include "publication/chunk_index_ref.h"

#include "base/format.h"
#include "base/hex.h"
#include "base/strings.h"

namespace launcher {

std::string chunkIndexPathFor(const Sha256Hex& fileSha256) {
  return base::Sprintf("%s/%s.tci", kChunkIndexFolder, fileSha256.text());
}

base::Result<std::optional<ChunkIndexRef>> chunkIndexRefOf(const ManifestFile& entry) {
  if (entry.ChunkIndex.text.empty()) return std::nullopt;
  auto ref = base::json::decode<ChunkIndexRef>(entry.ChunkIndex.text);
  if (!ref) return base::fail(base::Errorf("chunkIndex inválido: %v", ref.error()));
  if (base::Error bad = validateManifestPath(ref->Path))
    return base::fail(base::Errorf("chunkIndex inválido: %v", bad));
  const std::int64_t most = maxChunkIndexBytes(entry.Size);
  if (ref->Size < static_cast<std::int64_t>(kChunkIndexHeaderBytes) || ref->Size > most) {
    return base::fail(
        base::Errorf("chunkIndex inválido: tamanho %d fora de %d a %d", ref->Size, kChunkIndexHeaderBytes, most));
  }
  ref->SHA256 = base::toLowerAscii(base::trimSpace(ref->SHA256));
  const auto digest = base::hexDecode(ref->SHA256);
  if (!digest || digest->size() != 32) return base::fail(base::errors::New("chunkIndex inválido: sha256 inválido"));
  return std::optional<ChunkIndexRef>(std::move(*ref));
}

base::json::Raw chunkIndexMember(const ChunkIndexRef& ref) { return {base::json::encode(ref)}; }

base::Result<ChunkIndex> openChunkIndex(std::string_view bytes, const ChunkIndexRef& ref, const ManifestFile& entry) {
  if (static_cast<std::int64_t>(bytes.size()) != ref.Size) {
    return base::fail(base::Errorf("o índice tem %d bytes, e o manifesto diz %d", bytes.size(), ref.Size));
  }
  sys::Sha256 hash;
  hash.update(bytes);
  if (base::hexEncode(hash.finish()) != ref.SHA256) {
    return base::fail(base::errors::New("o sha256 do índice não confere com o do manifesto"));
  }
  auto index = decodeChunkIndex(bytes);
  if (!index) return index;
  if (index->fileSize != entry.Size || index->fileSha256 != entry.SHA256.digest()) {
    return base::fail(base::errors::New("o índice descreve outro arquivo"));
  }
  return index;
}

base::Result<ChunkIndex> fetchChunkIndex(const base::Context& ctx, sys::HttpClient& client, const std::string& url,
                                         const ChunkIndexRef& ref, const ManifestFile& entry) {
  const sys::HttpRequest request{.url = url, .totalTimeout = kChunkIndexFetchTimeout};
  int status = 0;
  std::string body;
  bool tooLong = false;
  const base::Error err = client.fetch(
      ctx, request,
      [&status](const sys::HttpResponseHead& head) {
        status = head.status;
        return status == 200 ? base::Error() : sys::stopTransfer();
      },
      [&](std::string_view chunk) {
        if (static_cast<std::int64_t>(chunk.size()) > ref.Size - static_cast<std::int64_t>(body.size())) {
          tooLong = true;
          return sys::stopTransfer();
        }
        body.append(chunk);
        return base::Error();
      });
  if (err) {
    if (base::Error canceled = ctx.err()) return base::fail(canceled);
    return base::fail(sys::withoutUrl(err));
  }
  if (status != 200) return base::fail(base::Errorf("HTTP %d", status));
  if (tooLong) return base::fail(base::Errorf("o índice tem mais que os %d bytes que o manifesto diz", ref.Size));
  return openChunkIndex(body, ref, entry);
}

}  // namespace launcher
