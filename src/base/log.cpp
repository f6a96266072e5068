#include "base/log.h"

#include <ctime>

#include "base/format.h"

namespace base {
namespace {

// The C library's local-time conversion shares one static buffer; this lock guards it for every
// caller in the program.
std::tm localTime(std::chrono::system_clock::time_point when) {
  static std::mutex mu;
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::lock_guard lock(mu);
  const std::tm* local = std::localtime(&seconds);
  return local ? *local : std::tm{};
}

std::tm utcTime(std::chrono::system_clock::time_point when) {
  static std::mutex mu;
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::lock_guard lock(mu);
  const std::tm* utc = std::gmtime(&seconds);
  return utc ? *utc : std::tm{};
}

// Seconds from the epoch of a broken-down civil time, read as if it were UTC.
long long civilSeconds(const std::tm& t) {
  const std::chrono::year_month_day date{std::chrono::year(t.tm_year + 1900),
                                         std::chrono::month(static_cast<unsigned>(t.tm_mon + 1)),
                                         std::chrono::day(static_cast<unsigned>(t.tm_mday))};
  const long long days = std::chrono::sys_days(date).time_since_epoch().count();
  return days * 86400 + t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
}

}  // namespace

LineLogger::LineLogger(std::FILE* out, bool owned) : out_(out), owned_(owned) {}

LineLogger::~LineLogger() {
  if (owned_ && out_) std::fclose(out_);
}

void LineLogger::write(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  std::string line = formatLogTime(std::chrono::system_clock::now());
  line += ' ';
  // Texts from outside (the router's events, the host app's answers, the owner's configuration)
  // reach the log inside lines; none of them may start a line of its own.
  line += OneLine(text);
  line += '\n';
  std::lock_guard lock(mu_);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
}

LogFunc LineLogger::func() {
  return [this](std::string_view line) { write(line); };
}

std::string formatLogTime(std::chrono::system_clock::time_point when) {
  const std::tm t = localTime(when);
  return Sprintf("%04d/%02d/%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                 t.tm_sec);
}

std::string formatRFC3339(std::chrono::system_clock::time_point when) {
  const std::tm local = localTime(when);
  const long long offset = civilSeconds(local) - civilSeconds(utcTime(when));
  std::string zone = "Z";
  if (offset != 0) {
    const long long minutes = (offset < 0 ? -offset : offset) / 60;
    zone = Sprintf("%s%02d:%02d", offset < 0 ? "-" : "+", minutes / 60, minutes % 60);
  }
  return Sprintf("%04d-%02d-%02dT%02d:%02d:%02d%s", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                 local.tm_hour, local.tm_min, local.tm_sec, zone);
}

}  // namespace base
