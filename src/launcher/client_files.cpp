/*
 * Brings the client folder in line with the manifest and words the outcome for the player. The
 * record of synced hashes is read first, handed to the sync, and replaced only after the sync
 * succeeds.
 */
#include "launcher/client_files.h"

#include "base/format.h"

namespace launcher {

base::Result<int> updateClientFiles(const base::Context& ctx, const ClientFilesRequest& request,
                                    const base::LogFunc& logf, const ProgressFunc& onProgress) {
  // Before the manifest: loading it rewrites manifest-cache.json, the fallback of the record.
  const auto synced = loadSyncedHashes(request.stateDir);
  const auto manifest = loadManifest(ctx, request.manifestSource, request.stateDir, logf);
  if (!manifest) return base::fail(manifest.error());
  const std::string base = resolveBaseURL(request.manifestSource, request.configuredBase);
  const auto written =
      syncClientFiles(ctx, *manifest, base, request.clientDir, request.repair, synced, logf, onProgress);
  // Runs before the result is checked, so the progress is cleared after a failed sync too.
  onProgress(nullptr);
  if (!written) return written;
  saveSyncedHashes(request.stateDir, *manifest);
  return written;
}

std::string clientFilesNote(bool repair, int written) {
  if (repair) {
    return written == 0 ? "Reparo concluído: todos os arquivos estão íntegros."
                        : base::Sprintf("Reparo concluído: %d arquivo(s) reparado(s).", written);
  }
  // An ordinary sync that wrote nothing gives an empty note, while a repair reports even zero
  // files.
  return written > 0 ? base::Sprintf("Baixado(s) %d arquivo(s) do cliente.", written) : std::string();
}

}  // namespace launcher
