// Shows the synchronisation's progress: on a terminal one line redrawn in place with a bar, the
// bytes and the speed, at most ten times a second however many files travel at once; elsewhere
// (a pipe, a CI log) one line per file.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "console.h"
#include "filesync/client_progress.h"

namespace publish {

class ProgressPrinter {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ProgressPrinter(const Console& console, std::function<Clock::time_point()> now = Clock::now)
      : console_(console), now_(std::move(now)) {}

  // A record, or null when the display ends.
  void show(const launcher::ClientProgress* progress);
  // A log line, printed without tearing the bar.
  void log(std::string_view line);

 private:
  void drawBar(const launcher::ClientProgress& progress, Clock::time_point now);
  // What wipes the bar, empty when none is shown.
  std::string wipeBar();

  const Console& console_;
  std::function<Clock::time_point()> now_;
  std::string phase_;  // of the last record seen
  std::string file_;
  int filesDone_ = -1;
  Clock::time_point phaseStart_{};
  Clock::time_point lastDraw_{};
  bool barShown_ = false;
};

}  // namespace publish
