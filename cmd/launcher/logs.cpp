/*
 * Routes every line through one LineLogger, which starts on standard error and is replaced when
 * open() gets the main log. The sinks hold a pointer to this object and look the logger up at each
 * call, so the object must outlive them.
 */
#include "logs.h"

#include <chrono>
#include <string>

#include "base/format.h"
#include "base/redact.h"
#include "crash.h"
#include "entry_platform.h"

namespace launchercmd {

Logs::Logs() : logger_(std::make_unique<base::LineLogger>(stderr, false)) {}

Logs::~Logs() {
  if (crash_ == nullptr) return;
  // Withdrawn before the fclose, so that crash output never points at a closed stream.
  setCrashOutput(nullptr);
  std::fclose(crash_);
}

void Logs::open(std::string_view mainLog, std::string_view crashLog) {
  if (std::FILE* file = openLogFile(mainLog, false)) {
    logger_ = std::make_unique<base::LineLogger>(file, true);
    toStandardError_ = false;
  }
  crash_ = openLogFile(crashLog, true);
  if (crash_ == nullptr) return;
  const std::string header =
      base::Sprintf("=== início %s ===\n", base::formatRFC3339(std::chrono::system_clock::now()));
  std::fwrite(header.data(), 1, header.size(), crash_);
  // Empties the stdio buffer before the file is handed over, so the header stands ahead of any
  // crash report.
  std::fflush(crash_);
  setCrashOutput(crash_);
}

void Logs::write(std::string_view line) { logger_->write(line); }

base::LogFunc Logs::plainSink() {
  return [this](std::string_view line) { write(line); };
}

base::LogFunc Logs::maskingSink() {
  return [this](std::string_view line) { write(base::Redact(line)); };
}

}  // namespace launchercmd
