#include "front_end.h"

#include <cstdlib>
#include <string_view>

#include "launcherui/console.h"
#include "launcherui/window.h"
#include "sys/terminal.h"

namespace launchercmd {

namespace {

bool consoleRequested() {
  const char* value = std::getenv("TAVURO_CONSOLE");
  return value != nullptr && std::string_view(value) != "" && std::string_view(value) != "0";
}

}  // namespace

base::Result<bool> runFrontEnd(launcher::Launcher& engine, const std::string& title, const base::LogFunc& log) {
  if (!consoleRequested()) return launcherui::Run(engine, title, log);
  sys::connectConsole(true);
  return launcherui::RunConsole(engine, title, log);
}

}  // namespace launchercmd
