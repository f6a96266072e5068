// The window's CPU log: once a minute, how much of one core the whole process used and how many
// frames the window painted, so that a launcher that burns the processor while idle shows in the
// player's log. Windows only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "base/log.h"
#include "base/signal.h"
#include "winui/window.h"

namespace launcherui {

// The process's kernel plus user time; zero when the system cannot say.
std::chrono::nanoseconds cpuTime();

// Logs "cpu: …" every `interval` from construction until it is destroyed.
class CPULog {
 public:
  CPULog(std::shared_ptr<winui::Window> window, base::LogFunc log,
         std::chrono::steady_clock::duration interval = std::chrono::seconds(60));
  ~CPULog();
  CPULog(const CPULog&) = delete;
  CPULog& operator=(const CPULog&) = delete;

 private:
  base::Signal stop_;
  std::thread thread_;
};

}  // namespace launcherui
