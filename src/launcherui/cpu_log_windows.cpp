/*
 * Samples the process's CPU time, the clock and the window's frame count in a thread of its own,
 * and logs the difference between each sample and the one before. Between samples the thread waits
 * on stop_, which the destructor closes to end it. The window may be set from another thread, so
 * it is reached under mu_.
 */
#include "launcherui/cpu_log.h"

#include <utility>

#include "base/format.h"
#include "winui/win32.h"

namespace launcherui {

namespace {

std::chrono::nanoseconds fromFileTime(const FILETIME& t) {
  // A FILETIME counts units of 100 ns in two 32-bit halves: 10,000,000 of them, times 100, make
  // one second.
  const auto hundreds = static_cast<std::int64_t>(ULARGE_INTEGER{{t.dwLowDateTime, t.dwHighDateTime}}.QuadPart);
  return std::chrono::nanoseconds(hundreds * 100);
}

}  // namespace

std::chrono::nanoseconds cpuTime() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return {};
  return fromFileTime(kernel) + fromFileTime(user);
}

CPULog::CPULog(base::LogFunc log, std::chrono::steady_clock::duration interval)
    : thread_([this, log = std::move(log), interval] {
        auto cpu = cpuTime();
        auto wall = std::chrono::steady_clock::now();
        auto frames = this->frames();
        // waitFor also returns when stop_ is closed, so the end need not wait for the interval.
        while (!stop_.waitFor(interval)) {
          const auto nowCPU = cpuTime();
          const auto nowWall = std::chrono::steady_clock::now();
          const auto nowFrames = this->frames();
          // Relative to one core: 1.5 s of CPU time in 60 s gives 2.50, and two cores kept busy
          // give 200.
          const double share = 100.0 * static_cast<double>((nowCPU - cpu).count()) /
                               static_cast<double>(std::chrono::nanoseconds(nowWall - wall).count());
          // A window given since the last line counts from zero.
          const std::uint64_t painted = nowFrames >= frames ? nowFrames - frames : nowFrames;
          log(base::Sprintf("cpu: %.2f%% de um núcleo no último minuto, %d quadros", share, painted));
          cpu = nowCPU;
          wall = nowWall;
          frames = nowFrames;
        }
      }) {}

CPULog::~CPULog() {
  // Has to come before join(), which would otherwise wait for a loop that does not end.
  stop_.close();
  thread_.join();
}

void CPULog::countFrames(std::shared_ptr<winui::Window> window) {
  std::lock_guard lock(mu_);
  window_ = std::move(window);
}

std::uint64_t CPULog::frames() {
  std::lock_guard lock(mu_);
  return window_ ? window_->Frames() : 0;
}

}  // namespace launcherui
