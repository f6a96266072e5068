// The launcher's log: launcher.log beside the executable, emptied at each start, every line
// stamped with the local date and time (standard error until the file is open, or when it cannot
// be); and launcher-crash.log, appended to, which receives a "=== início TIME ===" line per start
// and the crash reports of that run.
#pragma once

#include <cstdio>
#include <memory>
#include <string_view>

#include "base/log.h"

namespace launchercmd {

class Logs {
 public:
  Logs();  // lines go to standard error
  ~Logs();
  Logs(const Logs&) = delete;
  Logs& operator=(const Logs&) = delete;

  // Opens both files (0600); one that cannot be opened is left out. Call it before handing out
  // the sinks.
  void open(std::string_view mainLog, std::string_view crashLog);

  // One log line.
  void write(std::string_view line);
  // The engine's and the router's sink: they mask auth keys themselves before they call it.
  base::LogFunc plainSink();
  // Masks auth keys first: for the window, whose texts come from anywhere.
  base::LogFunc maskingSink();

  bool toStandardError() const { return toStandardError_; }

 private:
  std::unique_ptr<base::LineLogger> logger_;
  bool toStandardError_ = true;
  std::FILE* crash_ = nullptr;
};

}  // namespace launchercmd
