/*
 * Loads a manifest as a launcher would, then fetches and checks the chunk indexes it names, adding
 * up their sizes for a closing line. A manifest that fails to load ends the check at once; a bad
 * index doesn't, so one run reports them all.
 */
#include "check_manifest.h"

#include "base/context.h"
#include "base/flags.h"
#include "base/format.h"
#include "chunk_indexes.h"
#include "content/chunk_index.h"
#include "failure_text.h"
#include "key_commands.h"
#include "parse_command.h"
#include "publication/manifest.h"
#include "publication/publication_trust.h"
#include "sys/http.h"

namespace publish {

using launcher::kChunkIndexEntryBytes;
using launcher::kChunkIndexHeaderBytes;

CommandResult checkManifest(std::span<const std::string> args) {
  base::FlagSet flags("tavuro-publish check-manifest FONTE");
  const std::string* filesBase =
      flags.String("base", "", "de onde vêm os arquivos do cliente e os índices (sem ela, a pasta do manifesto)");
  const std::string* keyPath =
      flags.String("key", "", "a chave pública do dono (.pub): confere a assinatura FONTE.minisig, como o launcher");
  const auto parsed = parseCommand(flags, args, 1);
  if (!parsed) return parsed.error();
  std::optional<launcher::PublicationVerifier> verifier;
  if (!keyPath->empty()) {
    const auto key = loadPublicKey(*keyPath);
    if (!key) return {2, {}, base::Sprintf("%v\n", key.error())};
    // No state folder is given here, nor to loadManifest below, so the check runs without a cache.
    verifier.emplace(*key, "");
  }
  const auto discard = [](std::string_view) {};
  const base::Context ctx = base::Context::background();
  const auto manifest = launcher::loadManifest(ctx, parsed->front(), "", discard, verifier ? &*verifier : nullptr);
  if (!manifest) {
    // A refused signature has its own status, so a script can tell it from a manifest that is
    // merely unusable.
    const bool refused = base::errors::as<launcher::signatureError>(manifest.error()) != nullptr;
    return {refused ? kSignatureRefused : 1, {}, failureText(manifest.error()) + "\n"};
  }
  CommandResult result{0, manifestOkLine(*manifest) + "\n", {}};

  // Every index the manifest names, as a launcher would fetch it.
  sys::HttpClient client;
  const std::string filesFrom = launcher::resolveBaseURL(parsed->front(), *filesBase);
  int indexes = 0;
  std::int64_t indexBytes = 0;
  std::int64_t indexedBytes = 0;
  for (const launcher::ManifestFile& entry : manifest->Files) {
    // Three outcomes: an error, an empty optional for an entry that names no index, which is
    // passed over and not counted, or the index itself.
    const auto index = loadChunkIndex(ctx, client, filesFrom, entry);
    if (!index) {
      result.err += base::Sprintf("índice de blocos de %s: %v\n", entry.Path, index.error());
      // Nothing sets the status back, so one bad index decides the result even when later ones are
      // good.
      result.status = 1;
    } else if (*index) {
      ++indexes;
      // The index's size is worked out from its chunks: with three chunks it is the header plus
      // three entries. The line below adds the size of the file described, not of the index.
      indexBytes += static_cast<std::int64_t>(kChunkIndexHeaderBytes + (*index)->chunks.size() * kChunkIndexEntryBytes);
      indexedBytes += entry.Size;
    }
  }
  // Left out when no entry names an index, and after a failure, when the totals would cover only
  // the good ones.
  if (indexes > 0 && result.status == 0) {
    result.out += base::Sprintf("índices de blocos ok: %d arquivo(s), %d bytes de índice para %d bytes\n", indexes,
                                indexBytes, indexedBytes);
  }
  return result;
}

// The sum is kept in 64 bits: files of 3000000000 and 2000000000 bytes give 5000000000, which 32
// bits can't hold.
std::string manifestOkLine(const launcher::Manifest& manifest) {
  std::int64_t bytes = 0;
  for (const auto& file : manifest.Files) bytes += file.Size;
  return base::Sprintf("manifesto ok: %d arquivo(s), %d bytes", manifest.Files.size(), bytes);
}

}  // namespace publish
