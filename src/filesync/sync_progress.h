// What the player sees while several files of the synchronisation are checked or travel at once:
// one progress record at a time and one log line per downloaded file, whichever thread moved. The
// records are made and the callbacks called under the board's own lock, one call at a time, so
// the counts the receiver sees never go back. No engine lock is held here; the callbacks may take
// theirs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/log.h"
#include "filesync/client_progress.h"
#include "publication/manifest.h"

namespace launcher {

// "verificando": FilesDone counts the entries whose check has ended, BytesDone the sizes of the
// entries trusted without reading plus the bytes hashed so far, each entry's capped at its Size (a
// file may grow between its size check and its read); File is the entry looked at or hashed last.
// Entries are named by their index in the manifest.
class VerifyProgress {
 public:
  VerifyProgress(const Manifest& manifest, const ProgressFunc& onProgress);

  // The entry is being looked at.
  void lookAt(std::size_t index);
  // Its check has ended without reading it; `trusted` adds its size to the bytes.
  void skipped(std::size_t index, bool trusted);
  // A chunk of the entry was hashed.
  void hashed(std::size_t index, std::size_t bytes);
  // The hashing of an entry has ended.
  void read();
  // Every check has ended: one last record shows them all done.
  void finished();

 private:
  void reportLocked(std::size_t index);

  const Manifest& manifest_;
  const ProgressFunc& onProgress_;
  const int filesTotal_;
  std::int64_t bytesTotal_ = 0;
  std::mutex mu_;
  std::vector<std::int64_t> hashed_;  // guarded by mu_: per entry
  std::size_t lastShown_ = 0;         // guarded by mu_
  int filesDone_ = 0;                 // guarded by mu_
  std::int64_t bytesDone_ = 0;        // guarded by mu_
};

// "baixando" over the download list: FilesDone counts the files finished; BytesDone and
// BytesTotal count, per file, the bytes done against the bytes to do. A file downloaded whole
// counts its bytes on disk against its Size (each capped at its Size, so a transfer that starts
// over shows no progress until it passes where it was). A file rebuilt from ranges counts the
// bytes downloaded against the bytes its tries download: its Size until the first plan is known,
// then what its tries downloaded and the current one plans, so the total may drop as the run goes
// (the bar jumps forward). BytesDone never goes back. File is the most recently started of the
// files still travelling, or the last finished once none travels. The log line "arquivo baixado
// (%d/%d): %s" goes out as each file finishes, numbered in the order they finish.
class DownloadProgress {
 public:
  DownloadProgress(const std::vector<const ManifestFile*>& list, const base::LogFunc& logf,
                   const ProgressFunc& onProgress);

  void started(std::size_t index);
  // `bytes` of the file at `index`, downloaded whole, are now on disk.
  void onDisk(std::size_t index, std::int64_t bytes);
  // The current try of the file at `index`, rebuilt from ranges, downloads `bytes` in all.
  void planned(std::size_t index, std::int64_t bytes);
  // The current try of the file at `index` has downloaded `bytes` so far.
  void fetched(std::size_t index, std::int64_t bytes);
  // The file at `index` is tried again: what the last try downloaded stays counted.
  void newTry(std::size_t index);
  void finished(std::size_t index);
  // A log line of the transfers other than the one per finished file.
  void log(const std::string& line);

 private:
  struct FileBytes {
    std::int64_t done = 0;
    std::int64_t total = 0;
    std::int64_t spent = 0;  // downloaded by the file's earlier tries, when rebuilt from ranges
  };
  void setLocked(std::size_t index, std::int64_t done, std::int64_t total);
  void reportLocked();

  const std::vector<const ManifestFile*>& list_;
  const base::LogFunc& logf_;
  const ProgressFunc& onProgress_;
  std::mutex mu_;
  std::vector<FileBytes> files_;       // guarded by mu_
  std::vector<std::size_t> inFlight_;  // guarded by mu_: indexes in the order they started
  std::size_t lastFinished_ = 0;       // guarded by mu_
  int filesDone_ = 0;                  // guarded by mu_
  std::int64_t bytesDone_ = 0;         // guarded by mu_
  std::int64_t bytesTotal_ = 0;        // guarded by mu_
  std::int64_t bytesShown_ = 0;        // guarded by mu_
};

}  // namespace launcher
