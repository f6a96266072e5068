// The line logger: every line begins with the local date and time ("YYYY/MM/DD HH:MM:SS ") and
// reaches its output in one write, so lines from different threads never interleave, and no text
// written can make more than one line.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace base {

// What the modules are given to log with: one finished line of text, without its time prefix.
using LogFunc = std::function<void(std::string_view line)>;

class LineLogger {
 public:
  // Writes to `out`, which the logger closes when it owns it.
  LineLogger(std::FILE* out, bool owned);
  ~LineLogger();
  LineLogger(const LineLogger&) = delete;
  LineLogger& operator=(const LineLogger&) = delete;

  // One line: a trailing "\n" is dropped, and every line break and other control character
  // inside the text is written escaped (OneLine).
  void write(std::string_view text);
  // A LogFunc that writes to this logger, which must outlive it.
  LogFunc func();

 private:
  std::mutex mu_;
  std::FILE* out_;
  bool owned_;
};

// "YYYY/MM/DD HH:MM:SS" in local time.
std::string formatLogTime(std::chrono::system_clock::time_point when);
// RFC 3339 in local time to the second: "2026-12-15T08:30:00-03:00", or "...Z" at UTC.
std::string formatRFC3339(std::chrono::system_clock::time_point when);

}  // namespace base
