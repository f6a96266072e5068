// The progress of the file step as the player sees it: one record at a time, made by the
// synchronisation's progress board (sync_progress.h) and shown by the window and the owner's tool.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace launcher {

struct ClientProgress {
  std::string Phase;
  std::string File;
  int FilesDone = 0;
  int FilesTotal = 0;
  std::int64_t BytesDone = 0;
  std::int64_t BytesTotal = 0;
};

inline constexpr const char* kPhaseVerifying = "verificando";
inline constexpr const char* kPhaseDownloading = "baixando";

// Receives a fresh record per report, or null when the display should be cleared. Called after
// every chunk, so it must be cheap; called from the threads that move the files, never two calls
// at once.
using ProgressFunc = std::function<void(const ClientProgress* progress)>;

}  // namespace launcher
