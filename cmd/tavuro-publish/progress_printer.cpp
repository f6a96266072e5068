#include "progress_printer.h"

#include <algorithm>

#include "base/format.h"

namespace publish {
namespace {

constexpr int kBarWidth = 24;
constexpr int kLineWidth = 100;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

std::string mebibytes(std::int64_t bytes) { return base::Sprintf("%.1f MiB", static_cast<double>(bytes) / 1048576.0); }

// The file being worked on, counted from 1; once all are done, the last.
int currentFile(const launcher::ClientProgress& progress) {
  return std::min(progress.FilesDone + 1, std::max(progress.FilesTotal, 1));
}

}  // namespace

void ProgressPrinter::show(const launcher::ClientProgress* progress) {
  if (progress == nullptr) {
    clearBar();
    phase_.clear();
    return;
  }
  const bool newPhase = progress->Phase != phase_;
  const bool newFile = newPhase || progress->File != file_ || progress->FilesDone != filesDone_;
  if (newPhase) phaseStart_ = Clock::now();
  phase_ = progress->Phase;
  file_ = progress->File;
  filesDone_ = progress->FilesDone;
  if (!console_.errIsTerminal) {
    // Once every file is done nothing new starts; the log lines have said which finished.
    if (newFile && progress->FilesDone < progress->FilesTotal) {
      console_.err(base::Sprintf("%s (%d/%d) %s\n", progress->Phase, currentFile(*progress), progress->FilesTotal,
                                 progress->File));
    }
    return;
  }
  const auto now = Clock::now();
  if (newFile || now - lastDraw_ >= kRedrawEvery || progress->BytesDone == progress->BytesTotal) {
    lastDraw_ = now;
    drawBar(*progress);
  }
}

void ProgressPrinter::log(std::string_view line) {
  clearBar();
  console_.err(std::string(line) + "\n");
}

void ProgressPrinter::drawBar(const launcher::ClientProgress& progress) {
  const double fraction = progress.BytesTotal > 0 ? static_cast<double>(progress.BytesDone) /
                                                        static_cast<double>(progress.BytesTotal)
                                                  : 1.0;
  const int filled = std::clamp(static_cast<int>(fraction * kBarWidth), 0, kBarWidth);
  const double seconds = std::chrono::duration<double>(Clock::now() - phaseStart_).count();
  const double speed = seconds > 0.2 ? static_cast<double>(progress.BytesDone) / seconds : 0.0;
  std::string line = base::Sprintf("\r%s [%s%s] %s / %s  %s/s  (%d/%d) %s", progress.Phase,
                                   std::string(static_cast<std::size_t>(filled), '#'),
                                   std::string(static_cast<std::size_t>(kBarWidth - filled), '-'),
                                   mebibytes(progress.BytesDone), mebibytes(progress.BytesTotal),
                                   mebibytes(static_cast<std::int64_t>(speed)), currentFile(progress),
                                   progress.FilesTotal, progress.File);
  // Bytes, not columns, but close enough to wipe what the previous, longer line left.
  line.resize(std::max<std::size_t>(line.size(), kLineWidth), ' ');
  console_.err(line);
  barShown_ = true;
}

void ProgressPrinter::clearBar() {
  if (!barShown_) return;
  console_.err("\r" + std::string(kLineWidth, ' ') + "\r");
  barShown_ = false;
}

}  // namespace publish
