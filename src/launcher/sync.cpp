#include "launcher/sync.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/files.h"
#include "base/format.h"
#include "launcher/download.h"
#include "launcher/file_hash.h"

namespace launcher {
namespace fs = std::filesystem;
namespace {

enum class ReadReason { None, NoRecord, ChangedOnServer, Repair };

bool hasManifestSize(const std::string& target, std::int64_t size) {
  std::error_code code;
  const fs::path path = base::fsPath(target);
  if (!fs::is_regular_file(path, code)) return false;
  const auto actual = fs::file_size(path, code);
  return !code && static_cast<std::int64_t>(actual) == size;
}

ReadReason whyRead(const ManifestFile& entry, bool repair, const std::optional<SyncedHashes>& synced) {
  if (repair) return ReadReason::Repair;
  // Without a record of an earlier sync nothing proves the content: a client copied in from an
  // older zip has the same sizes. Reading it all happens once; the record then spares later starts.
  if (!synced) return ReadReason::NoRecord;
  const auto found = synced->find(entry.Path);
  return found == synced->end() || found->second != entry.SHA256 ? ReadReason::ChangedOnServer : ReadReason::None;
}

std::string mismatchLine(ReadReason reason, const std::string& path) {
  switch (reason) {
    case ReadReason::NoRecord:
      return base::Sprintf("primeira verificação: %s com conteúdo diferente, marcado para baixar", path);
    case ReadReason::ChangedOnServer:
      return base::Sprintf("atualização: %s mudou no servidor, marcado para baixar", path);
    case ReadReason::Repair:
    case ReadReason::None:
      break;
  }
  return base::Sprintf("reparo: %s com conteúdo diferente, marcado para baixar", path);
}

void report(const ProgressFunc& onProgress, const char* phase, const std::string& file, int filesDone, int filesTotal,
            std::int64_t bytesDone, std::int64_t bytesTotal) {
  const ClientProgress progress{phase, file, filesDone, filesTotal, bytesDone, bytesTotal};
  onProgress(&progress);
}

}  // namespace

base::Result<int> syncClientFiles(const base::Context& ctx, const Manifest& manifest, const std::string& base,
                                  const std::string& clientDir, bool repair, const std::optional<SyncedHashes>& synced,
                                  const base::LogFunc& logf, const ProgressFunc& onProgress) {
  if (base::Error err = base::makeDirs(clientDir, kGameFolderPerms)) {
    return base::fail(base::Errorf("não consegui criar a pasta do jogo: %w", err));
  }

  std::int64_t verifyTotal = 0;
  for (const ManifestFile& entry : manifest.Files) verifyTotal += entry.Size;
  std::int64_t verified = 0;
  std::vector<const ManifestFile*> toDownload;
  const int fileCount = static_cast<int>(manifest.Files.size());
  for (int i = 0; i < fileCount; ++i) {
    const ManifestFile& entry = manifest.Files[static_cast<std::size_t>(i)];
    if (base::Error canceled = ctx.err()) return base::fail(canceled);
    report(onProgress, kPhaseVerifying, entry.Path, i, fileCount, verified, verifyTotal);
    const std::string target = manifestTarget(clientDir, entry.Path);
    if (!hasManifestSize(target, entry.Size)) {
      toDownload.push_back(&entry);
      continue;
    }
    const ReadReason reason = whyRead(entry, repair, synced);
    if (reason == ReadReason::None) {
      verified += entry.Size;
      continue;
    }
    const auto onChunk = [&](std::size_t bytes) {
      verified += static_cast<std::int64_t>(bytes);
      report(onProgress, kPhaseVerifying, entry.Path, i, fileCount, verified, verifyTotal);
    };
    const auto matches = fileMatchesSHA256(ctx, target, entry.SHA256, onChunk);
    if (!matches) return base::fail(matches.error());
    if (*matches) continue;
    logf(mismatchLine(reason, entry.Path));
    toDownload.push_back(&entry);
  }
  if (toDownload.empty()) return 0;

  std::int64_t downloadTotal = 0;
  for (const ManifestFile* entry : toDownload) downloadTotal += entry->Size;
  std::int64_t completed = 0;
  const int listed = static_cast<int>(toDownload.size());
  for (int j = 0; j < listed; ++j) {
    const ManifestFile& entry = *toDownload[static_cast<std::size_t>(j)];
    if (base::Error canceled = ctx.err()) return base::fail(canceled);
    report(onProgress, kPhaseDownloading, entry.Path, j, listed, completed, downloadTotal);
    const auto onBytes = [&](std::int64_t bytes) {
      report(onProgress, kPhaseDownloading, entry.Path, j, listed, completed + std::min(bytes, entry.Size),
             downloadTotal);
    };
    if (base::Error err = downloadManifestFile(ctx, base, clientDir, onBytes, entry)) return base::fail(err);
    completed += entry.Size;
    logf(base::Sprintf("arquivo baixado (%d/%d): %s", j + 1, listed, entry.Path));
  }
  return listed;
}

}  // namespace launcher
