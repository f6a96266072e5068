// Shows the synchronisation's progress: on a terminal one line redrawn in place with a bar, the
// bytes and the speed; elsewhere (a pipe, a CI log) one line per file.
#pragma once

#include <chrono>
#include <string>

#include "console.h"
#include "launcher/status.h"

namespace publish {

class ProgressPrinter {
 public:
  explicit ProgressPrinter(const Console& console) : console_(console) {}

  // A record, or null when the display ends.
  void show(const launcher::ClientProgress* progress);
  // A log line, printed without tearing the bar.
  void log(std::string_view line);

 private:
  using Clock = std::chrono::steady_clock;
  void drawBar(const launcher::ClientProgress& progress);
  void clearBar();

  const Console& console_;
  std::string phase_;  // of the last record seen
  std::string file_;
  int filesDone_ = -1;
  Clock::time_point phaseStart_{};
  Clock::time_point lastDraw_{};
  bool barShown_ = false;
};

}  // namespace publish
