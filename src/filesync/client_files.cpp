#include "filesync/client_files.h"

#include "base/files.h"
#include "base/format.h"
#include "filesync/game_folder.h"
#include "sys/file_lock.h"

namespace launcher {

namespace {

// Held for the whole run, so a second launcher or `tavuro-publish sync` on the same state folder
// cannot move part files away under this one. It fails at once rather than wait: the engine
// retries on its own, and a run that waited could start on a manifest already out of date.
base::Result<std::unique_ptr<sys::FileLock>> lockStateDir(const std::string& stateDir, const base::LogFunc& logf) {
  if (stateDir.empty()) return std::unique_ptr<sys::FileLock>();
  base::Error err = base::makeDirs(stateDir, base::kOwnerOnlyDir);
  if (!err) {
    auto lock = sys::FileLock::tryLock(base::joinPath(stateDir, kClientFilesLockName));
    if (lock && !*lock) return base::fail(base::errors::New(std::string(kClientFilesBusyText)));
    if (lock) return lock;
    err = lock.error();
  }
  // A state folder we cannot write costs the protection, not the update.
  logf(base::Sprintf("aviso: sem trava da pasta de estado (%v)", err));
  return std::unique_ptr<sys::FileLock>();
}

// Held for the whole run too: two runs on one game folder with different state folders (or none)
// would otherwise append to one part file, and one could keep writing into the file the other had
// just renamed into place. A folder that cannot be made is left for the synchronisation to report.
base::Result<std::unique_ptr<sys::FileLock>> lockGameFolder(const std::string& clientDir, const base::LogFunc& logf) {
  if (base::makeDirs(clientDir, kGameFolderPerms)) return std::unique_ptr<sys::FileLock>();
  auto lock = sys::FileLock::tryLockFolder(clientDir);
  if (lock && !*lock) return base::fail(base::errors::New(std::string(kClientFilesBusyText)));
  if (lock) return lock;
  logf(base::Sprintf("aviso: sem trava da pasta do jogo (%v)", lock.error()));
  return std::unique_ptr<sys::FileLock>();
}

}  // namespace

base::Result<int> updateClientFiles(const base::Context& ctx, const ClientFilesRequest& request,
                                    const base::LogFunc& logf, const ProgressFunc& onProgress) {
  const auto lock = lockStateDir(request.stateDir, logf);
  if (!lock) return base::fail(lock.error());
  const auto gameLock = lockGameFolder(request.clientDir, logf);
  if (!gameLock) return base::fail(gameLock.error());
  const auto synced = loadSyncedHashes(request.stateDir);
  const auto manifest =
      loadManifest(ctx, request.manifestSource, request.stateDir, logf, request.verifier, request.manifestSha256);
  if (!manifest) return base::fail(manifest.error());
  const std::string base = resolveBaseURL(request.manifestSource, request.configuredBase);
  const auto written =
      syncClientFiles(ctx, *manifest, base, request.clientDir, request.repair, synced, logf, onProgress);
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
  return written > 0 ? base::Sprintf("Baixado(s) %d arquivo(s) do cliente.", written) : std::string();
}

}  // namespace launcher
