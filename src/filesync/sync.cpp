#include "filesync/sync.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/files.h"
#include "base/format.h"
#include "base/parallel.h"
#include "content/file_hash.h"
#include "filesync/chunk_sources.h"
#include "filesync/delta_download.h"
#include "filesync/download.h"
#include "filesync/file_placer.h"
#include "filesync/game_folder.h"
#include "filesync/sync_progress.h"
#include "publication/chunk_index_ref.h"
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
  return found == synced->end() || found->second != entry.SHA256.text() ? ReadReason::ChangedOnServer
                                                                        : ReadReason::None;
}

// A file changed on the server that will be rebuilt from ranges is listed without reading it: the
// partial download reads it anyway, as its seed, and finds every chunk in it if it is already
// right (then only the index travels). Reading it here too would read it twice.
bool listedUnread(ReadReason reason, const ManifestFile& entry, bool byRanges) {
  if (reason != ReadReason::ChangedOnServer || !byRanges) return false;
  const auto ref = chunkIndexRefOf(entry);
  return ref && ref->has_value();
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
                                                      const std::string& base, const std::string& clientDir,
                                                      bool repair, const std::optional<SyncedHashes>& synced,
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
    if (listedUnread(reasons[i], entry, isHTTPSource(base))) {
      differs[i] = 1;
      progress.skipped(i, false);
      continue;
    }
    toRead.push_back(i);
  }

  const base::Error err =
      base::forEachInParallel(ctx, toRead.size(), hashThreads(), [&](const base::Context& jobCtx, std::size_t k) {
        const std::size_t i = toRead[k];
        const ManifestFile& entry = manifest.Files[i];
        const auto matches = fileMatchesSHA256(jobCtx, manifestTarget(clientDir, entry.Path), entry.SHA256.text(),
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

// The one wide lane of the files rebuilt from ranges: the try that holds it sends up to
// kRangeTransfers ranges at once, a try beside it one at a time, as a file downloaded whole does.
// So the list never has more than kDownloadTransfers - 1 + kRangeTransfers requests in flight (17,
// where twelve files of six ranges each would make 72), and one file of ranges alone still fills
// a link whose host limits each connection.
class RangeLane {
 public:
  explicit RangeLane(std::atomic<bool>& wideTaken) : wideTaken_(wideTaken), wide_(!wideTaken.exchange(true)) {}
  ~RangeLane() {
    if (wide_) wideTaken_.store(false);
  }
  RangeLane(const RangeLane&) = delete;
  RangeLane& operator=(const RangeLane&) = delete;

  std::size_t transfers() const { return wide_ ? kRangeTransfers : 1; }

 private:
  std::atomic<bool>& wideTaken_;
  const bool wide_;
};

// What every file of the download list shares.
struct DownloadList {
  sys::HttpClient& client;
  const std::string& base;
  const std::string& clientDir;
  const Manifest& manifest;
  const std::optional<SyncedHashes>& synced;
  DownloadProgress& progress;
  const RetryPolicy& policy;
  FilePlacer& placer;
  std::atomic<bool> wideLaneTaken = false;
};

// One file of the download list, tried again in place after a fault that may pass; the files
// beside it go on meanwhile. A file with a chunk index is rebuilt from ranges, with the file at its
// own path and those the last sync left and the manifest no longer lists as seeds. Once checked,
// the file is handed to the list's placer, which counts it finished when it has its name.
base::Error downloadWithRetries(const base::Context& ctx, DownloadList& list, const ManifestFile& entry,
                                std::size_t index) {
  DownloadProgress& progress = list.progress;
  const base::LogFunc logf = [&progress](std::string_view line) { progress.log(std::string(line)); };
  std::optional<PartialRoute> partial;
  if (auto source = deltaSourceFor(list.base, entry, logf)) {
    partial.emplace(
        PartialRoute{*source, seedPathsFor(list.clientDir, entry, list.manifest, list.synced), {}, {}, logf});
  }
  // How far the file got, for the tries: its bytes on disk, or, rebuilt from ranges, its size less
  // what the current try has still to download.
  std::int64_t reached = 0;
  std::int64_t planned = entry.Size;
  const auto onBytes = [&](std::int64_t bytes) {
    reached = std::max(reached, bytes);
    progress.onDisk(index, bytes);
  };
  if (partial) {
    partial->progress = {[&](std::int64_t bytes) {
                           planned = bytes;
                           progress.planned(index, bytes);
                         },
                         [&](std::int64_t bytes) {
                           reached = std::max(reached, entry.Size - (planned - bytes));
                           progress.fetched(index, bytes);
                         }};
  }
  const DownloadSettings settings{.partial = partial ? &*partial : nullptr,
                                  .stall = list.policy.stall,
                                  .place = [&list, index](const std::string& partPath, const std::string& target,
                                                          const std::string& manifestPath, bool onDisk) {
                                    list.placer.place(partPath, target, manifestPath, onDisk,
                                                      [&list, index] { list.progress.finished(index); });
                                    return base::Error();
                                  }};
  FileRetries retries(list.policy);
  for (;;) {
    base::Error err;
    {
      std::optional<RangeLane> lane;
      if (partial) partial->limits.transfers = lane.emplace(list.wideLaneTaken).transfers();
      err = downloadManifestFile(ctx, list.client, list.base, list.clientDir, onBytes, entry, settings);
    }
    if (!err) return {};
    const auto pause = retries.pauseAfter(err, reached);
    if (!pause) return err;
    progress.log(base::Sprintf("%v; tentando de novo em %d s", err, wholeSeconds(*pause)));
    if (base::Error ended = list.policy.pause(ctx, *pause)) return ended;
    progress.newTry(index);
  }
}

}  // namespace

base::Result<int> syncClientFiles(const base::Context& ctx, const Manifest& manifest, const std::string& base,
                                  const std::string& clientDir, bool repair, const std::optional<SyncedHashes>& synced,
                                  const base::LogFunc& logf, const ProgressFunc& onProgress, const RetryPolicy& retry) {
  if (base::Error err = base::makeDirs(clientDir, kGameFolderPerms)) {
    return base::fail(base::Errorf("não consegui criar a pasta do jogo: %w", err));
  }
  const auto toDownload = verify(ctx, manifest, base, clientDir, repair, synced, logf, onProgress);
  if (!toDownload) return base::fail(toDownload.error());
  if (toDownload->empty()) return 0;

  // One client for the whole list, so the files after the first reuse its connections.
  sys::HttpClient client;
  DownloadProgress progress(*toDownload, logf, onProgress);
  // A file that cannot take its name ends the list as a failed transfer does.
  auto [listCtx, stopList] = base::withCancel(ctx);
  FilePlacer placer(ctx, kPlacingThreads, [stop = stopList] { stop(); });
  DownloadList list{client, base, clientDir, manifest, synced, progress, retry, placer};
  const base::Error err = base::forEachInParallel(listCtx, toDownload->size(), kDownloadTransfers,
                                                  [&](const base::Context& jobCtx, std::size_t j) {
                                                    progress.started(j);
                                                    return downloadWithRetries(jobCtx, list, *(*toDownload)[j], j);
                                                  });
  if (base::Error placing = placer.wait()) return base::fail(placing);
  if (err) return base::fail(err);
  return static_cast<int>(toDownload->size());
}

}  // namespace launcher
