#include "filesync/sync_progress.h"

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

void VerifyProgress::skipped(std::size_t index, bool trusted) {
  std::lock_guard lock(mu_);
  ++filesDone_;
  if (trusted) bytesDone_ += manifest_.Files[index].Size;
}

void VerifyProgress::hashed(std::size_t index, std::size_t bytes) {
  std::lock_guard lock(mu_);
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
    : list_(list), logf_(logf), onProgress_(onProgress), files_(list.size()) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    files_[i].total = list[i]->Size;
    bytesTotal_ += list[i]->Size;
  }
}

void DownloadProgress::started(std::size_t index) {
  std::lock_guard lock(mu_);
  inFlight_.push_back(index);
  reportLocked();
}

void DownloadProgress::onDisk(std::size_t index, std::int64_t bytes) {
  std::lock_guard lock(mu_);
  setLocked(index, std::clamp<std::int64_t>(bytes, 0, list_[index]->Size), files_[index].total);
  reportLocked();
}

void DownloadProgress::planned(std::size_t index, std::int64_t bytes) {
  std::lock_guard lock(mu_);
  const FileBytes& file = files_[index];
  setLocked(index, file.done, std::max(file.done, file.spent + bytes));
  reportLocked();
}

void DownloadProgress::fetched(std::size_t index, std::int64_t bytes) {
  std::lock_guard lock(mu_);
  const FileBytes& file = files_[index];
  const std::int64_t done = file.spent + bytes;
  setLocked(index, done, std::max(file.total, done));
  reportLocked();
}

void DownloadProgress::newTry(std::size_t index) {
  std::lock_guard lock(mu_);
  files_[index].spent = files_[index].done;
}

void DownloadProgress::finished(std::size_t index) {
  std::lock_guard lock(mu_);
  setLocked(index, files_[index].total, files_[index].total);
  std::erase(inFlight_, index);
  lastFinished_ = index;
  ++filesDone_;
  logf_(base::Sprintf("arquivo baixado (%d/%d): %s", filesDone_, list_.size(), list_[index]->Path));
  reportLocked();
}

void DownloadProgress::log(const std::string& line) {
  std::lock_guard lock(mu_);
  logf_(line);
}

void DownloadProgress::setLocked(std::size_t index, std::int64_t done, std::int64_t total) {
  FileBytes& file = files_[index];
  bytesDone_ += done - file.done;
  bytesTotal_ += total - file.total;
  file.done = done;
  file.total = total;
}

void DownloadProgress::reportLocked() {
  bytesShown_ = std::max(bytesShown_, bytesDone_);
  const std::size_t shown = inFlight_.empty() ? lastFinished_ : inFlight_.back();
  const ClientProgress progress{kPhaseDownloading, list_[shown]->Path, filesDone_, static_cast<int>(list_.size()),
                                bytesShown_,       bytesTotal_};
  onProgress_(&progress);
}

}  // namespace launcher
