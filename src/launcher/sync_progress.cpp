/*
 * Turns events from several worker threads into running totals, one class for verifying and one
 * for downloading. Each object guards its totals with its own mutex and calls the callback while
 * holding it, so its reports never overlap and the callback must not call back into the same
 * object.
 */
#include "launcher/sync_progress.h"

#include <algorithm>

#include "base/format.h"

namespace launcher {

VerifyProgress::VerifyProgress(const Manifest& manifest, const ProgressFunc& onProgress)
    : manifest_(manifest),
      onProgress_(onProgress),
      filesTotal_(static_cast<int>(manifest.Files.size())),
      hashed_(manifest.Files.size(), 0) {
  for (const ManifestFile& entry : manifest.Files) bytesTotal_ += entry.Size;
}

void VerifyProgress::lookAt(std::size_t index) {
  std::lock_guard lock(mu_);
  reportLocked(index);
}

// A trusted file counts its bytes as done without being read. A missing or wrongly sized one
// counts only as a file: with 100 bytes trusted and 50 missing, verification ends at 100 of 150.
void VerifyProgress::skipped(std::size_t index, bool trusted) {
  std::lock_guard lock(mu_);
  ++filesDone_;
  if (trusted) bytesDone_ += manifest_.Files[index].Size;
}

void VerifyProgress::hashed(std::size_t index, std::size_t bytes) {
  std::lock_guard lock(mu_);
  // Capped at the manifest's size in case the file grows while being read: at 80 of 100, a chunk
  // of 64 adds 20.
  const std::int64_t counted = std::min(hashed_[index] + static_cast<std::int64_t>(bytes), manifest_.Files[index].Size);
  bytesDone_ += counted - hashed_[index];
  hashed_[index] = counted;
  reportLocked(index);
}

void VerifyProgress::read() {
  std::lock_guard lock(mu_);
  ++filesDone_;
}

void VerifyProgress::finished() {
  std::lock_guard lock(mu_);
  // An empty manifest has no entry for lastShown_ to name.
  if (!manifest_.Files.empty()) reportLocked(lastShown_);
}

void VerifyProgress::reportLocked(std::size_t index) {
  lastShown_ = index;
  const ClientProgress progress{kPhaseVerifying, manifest_.Files[index].Path, filesDone_, filesTotal_, bytesDone_,
                                bytesTotal_};
  onProgress_(&progress);
}

DownloadProgress::DownloadProgress(const std::vector<const ManifestFile*>& list, const base::LogFunc& logf,
                                   const ProgressFunc& onProgress)
    : list_(list), logf_(logf), onProgress_(onProgress), onDisk_(list.size(), 0) {
  for (const ManifestFile* entry : list) bytesTotal_ += entry->Size;
}

void DownloadProgress::started(std::size_t index) {
  std::lock_guard lock(mu_);
  inFlight_.push_back(index);
  reportLocked();
}

void DownloadProgress::onDisk(std::size_t index, std::int64_t bytes) {
  std::lock_guard lock(mu_);
  // `bytes` is the file's absolute position, not an increment, so a download that starts over
  // lowers the sum.
  const std::int64_t capped = std::clamp<std::int64_t>(bytes, 0, list_[index]->Size);
  bytesOnDisk_ += capped - onDisk_[index];
  onDisk_[index] = capped;
  reportLocked();
}

void DownloadProgress::finished(std::size_t index) {
  std::lock_guard lock(mu_);
  const ManifestFile& entry = *list_[index];
  bytesOnDisk_ += entry.Size - onDisk_[index];
  onDisk_[index] = entry.Size;
  std::erase(inFlight_, index);
  // Remembered so that reportLocked has a file to name once nothing is in flight.
  lastFinished_ = index;
  ++filesDone_;
  logf_(base::Sprintf("arquivo baixado (%d/%d): %s", filesDone_, list_.size(), entry.Path));
  reportLocked();
}

void DownloadProgress::log(const std::string& line) {
  std::lock_guard lock(mu_);
  logf_(line);
}

void DownloadProgress::reportLocked() {
  // The figure shown never goes back: after 700, a restart at 200 still shows 700 until the real
  // sum passes it.
  bytesShown_ = std::max(bytesShown_, bytesOnDisk_);
  const std::size_t shown = inFlight_.empty() ? lastFinished_ : inFlight_.back();
  const ClientProgress progress{kPhaseDownloading, list_[shown]->Path, filesDone_, static_cast<int>(list_.size()),
                                bytesShown_,       bytesTotal_};
  onProgress_(&progress);
}

}  // namespace launcher
