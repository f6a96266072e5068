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
    if (const std::string wipe = wipeBar(); !wipe.empty()) console_.err(wipe);
    phase_.clear();
    return;
  }
  const bool newPhase = progress->Phase != phase_;
  const bool newFile = newPhase || progress->File != file_ || progress->FilesDone != filesDone_;
  const auto now = now_();
  if (newPhase) phaseStart_ = now;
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
  // Each write costs the terminal a redraw, and with several files travelling the file shown
  // changes far more often than anyone can read it.
  if (newPhase || now - lastDraw_ >= kRedrawEvery || progress->BytesDone == progress->BytesTotal) {
    lastDraw_ = now;
    drawBar(*progress, now);
  }
}

void ProgressPrinter::log(std::string_view line) {
  console_.err(wipeBar() + std::string(line) + "\n");
}

void ProgressPrinter::drawBar(const launcher::ClientProgress& progress, Clock::time_point now) {
  const double fraction = progress.BytesTotal > 0 ? static_cast<double>(progress.BytesDone) /
                                                        static_cast<double>(progress.BytesTotal)
                                                  : 1.0;
  const int filled = std::clamp(static_cast<int>(fraction * kBarWidth), 0, kBarWidth);
  const double seconds = std::chrono::duration<double>(now - phaseStart_).count();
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

std::string ProgressPrinter::wipeBar() {
  if (!barShown_) return {};
  barShown_ = false;
  return "\r" + std::string(kLineWidth, ' ') + "\r";
}

}  // namespace publish
