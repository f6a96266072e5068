/*
 * Chooses between window and console once, at construction, and keeps the choice as the presence
 * of the CPU log. With the log, run opens the window and hands the log to it; without, it connects
 * a console before starting the console front-end.
 */
#include "front_end.h"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include "launcherui/console.h"
#include "launcherui/cpu_log.h"
#include "launcherui/window.h"
#include "sys/terminal.h"

namespace launchercmd {

namespace {

bool consoleRequested() {
  const char* value = std::getenv("TAVURO_CONSOLE");
  // The null test comes first: a string_view must not be built from a null pointer.
  return value != nullptr && std::string_view(value) != "" && std::string_view(value) != "0";
}

}  // namespace

struct FrontEnd::ProcessWork {
  std::optional<launcherui::CPULog> cpuLog;  // with the window only
};

FrontEnd::FrontEnd(base::LogFunc log) : log_(std::move(log)), work_(std::make_unique<ProcessWork>()) {
  if (!consoleRequested()) work_->cpuLog.emplace(log_);
}

// Defined where ProcessWork is complete; destroying work_ also destroys the CPU log.
FrontEnd::~FrontEnd() = default;

base::Result<bool> FrontEnd::run(launcher::Launcher& engine, const std::string& title) {
  if (work_->cpuLog) return launcherui::Run(engine, title, log_, &*work_->cpuLog);
  sys::connectConsole(true);
  return launcherui::RunConsole(engine, title, log_);
}

}  // namespace launchercmd
