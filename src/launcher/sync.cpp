#include "launcher/sync.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/files.h"
#include "base/format.h"
#include "launcher/download.h"
#include "launcher/file_hash.h"
#include "launcher/parallel.h"
#include "launcher/sync_progress.h"
#include "sys/http.h"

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

// The entries whose content differs from the manifest's, or that are missing or of another size,
// in manifest order; the files to read are hashed on several threads at once.
base::Result<std::vector<const ManifestFile*>> verify(const base::Context& ctx, const Manifest& manifest,
                                                      const std::string& clientDir, bool repair,
                                                      const std::optional<SyncedHashes>& synced,
                                                      const base::LogFunc& logf, const ProgressFunc& onProgress) {
  VerifyProgress progress(manifest, onProgress);
  const std::size_t count = manifest.Files.size();
  std::vector<ReadReason> reasons(count, ReadReason::None);
  std::vector<char> differs(count, 0);  // not std::vector<bool>: its elements share bytes across threads
  std::vector<std::size_t> toRead;
  for (std::size_t i = 0; i < count; ++i) {
    const ManifestFile& entry = manifest.Files[i];
    if (base::Error canceled = ctx.err()) return base::fail(canceled);
    progress.lookAt(i);
    if (!hasManifestSize(manifestTarget(clientDir, entry.Path), entry.Size)) {
      differs[i] = 1;
      progress.skipped(i, false);
      continue;
    }
    reasons[i] = whyRead(entry, repair, synced);
    if (reasons[i] == ReadReason::None) {
      progress.skipped(i, true);
      continue;
    }
    toRead.push_back(i);
  }

  const base::Error err =
      forEachInParallel(ctx, toRead.size(), hashThreads(), [&](const base::Context& jobCtx, std::size_t k) {
        const std::size_t i = toRead[k];
        const ManifestFile& entry = manifest.Files[i];
        const auto matches = fileMatchesSHA256(jobCtx, manifestTarget(clientDir, entry.Path), entry.SHA256,
                                               [&](std::size_t bytes) { progress.hashed(i, bytes); });
        if (!matches) return matches.error();
        differs[i] = *matches ? 0 : 1;
        progress.read();
        return base::Error();
      });
  if (err) return base::fail(err);
  progress.finished();

  std::vector<const ManifestFile*> toDownload;
  for (std::size_t i = 0; i < count; ++i) {
    if (!differs[i]) continue;
    const std::string& path = manifest.Files[i].Path;
    if (reasons[i] != ReadReason::None) logf(mismatchLine(reasons[i], path));
    toDownload.push_back(&manifest.Files[i]);
  }
  return toDownload;
}

// Whole seconds, rounded up, for the log: a pause of 0.5 s reads "1 s".
long long wholeSeconds(std::chrono::milliseconds pause) {
  return std::chrono::ceil<std::chrono::seconds>(pause).count();
}

// One file of the download list, tried again in place after a fault that may pass; the files
// beside it go on meanwhile.
base::Error downloadWithRetries(const base::Context& ctx, sys::HttpClient& client, const std::string& base,
                                const std::string& clientDir, const ManifestFile& entry, std::size_t index,
                                DownloadProgress& progress, const RetryPolicy& policy) {
  FileRetries retries(policy);
  std::int64_t reached = 0;
  const auto onBytes = [&](std::int64_t bytes) {
    reached = std::max(reached, bytes);
    progress.onDisk(index, bytes);
  };
  for (;;) {
    base::Error err = downloadManifestFile(ctx, client, base, clientDir, onBytes, entry);
    if (!err) return {};
    const auto pause = retries.pauseAfter(err, reached);
    if (!pause) return err;
    progress.log(base::Sprintf("%v; tentando de novo em %d s", err, wholeSeconds(*pause)));
    if (base::Error ended = policy.pause(ctx, *pause)) return ended;
  }
}

}  // namespace

base::Result<int> syncClientFiles(const base::Context& ctx, const Manifest& manifest, const std::string& base,
                                  const std::string& clientDir, bool repair, const std::optional<SyncedHashes>& synced,
                                  const base::LogFunc& logf, const ProgressFunc& onProgress, const RetryPolicy& retry) {
  if (base::Error err = base::makeDirs(clientDir, kGameFolderPerms)) {
    return base::fail(base::Errorf("não consegui criar a pasta do jogo: %w", err));
  }
  const auto toDownload = verify(ctx, manifest, clientDir, repair, synced, logf, onProgress);
  if (!toDownload) return base::fail(toDownload.error());
  if (toDownload->empty()) return 0;

  // One client for the whole list, so the files after the first reuse its connections.
  sys::HttpClient client;
  DownloadProgress progress(*toDownload, logf, onProgress);
  const base::Error err =
      forEachInParallel(ctx, toDownload->size(), kDownloadTransfers, [&](const base::Context& jobCtx, std::size_t j) {
        progress.started(j);
        if (base::Error failed =
                downloadWithRetries(jobCtx, client, base, clientDir, *(*toDownload)[j], j, progress, retry)) {
          return failed;
        }
        progress.finished(j);
        return base::Error();
      });
  if (err) return base::fail(err);
  return static_cast<int>(toDownload->size());
}

}  // namespace launcher
