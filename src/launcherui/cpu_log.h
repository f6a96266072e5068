// The process's CPU log: once a minute, how much of one core the whole process used and how many
// frames the window painted, so that a launcher that burns the processor while idle, or while the
// game runs and the forwarders carry its traffic, shows in the player's log. Windows only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "base/signal.h"
#include "winui/window.h"

namespace launcherui {

// The process's kernel plus user time; zero when the system cannot say.
std::chrono::nanoseconds cpuTime();

// Logs "cpu: …" every `interval` from construction until it is destroyed. The entry keeps it for
// the whole life of the process, so it outlives the window.
class CPULog {
 public:
  explicit CPULog(base::LogFunc log, std::chrono::steady_clock::duration interval = std::chrono::seconds(60));
  ~CPULog();
  CPULog(const CPULog&) = delete;
  CPULog& operator=(const CPULog&) = delete;

  // The lines count the frames this window paints from now on; none before, and none more once it
  // has gone. Any thread.
  void countFrames(std::shared_ptr<winui::Window> window);

 private:
  std::uint64_t frames();

  std::mutex mu_;  // guards window_
  std::shared_ptr<winui::Window> window_;
  base::Signal stop_;
  std::thread thread_;  // last: it uses everything above
};

}  // namespace launcherui
