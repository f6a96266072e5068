#include "front_end.h"

#include "launcherui/console.h"

namespace launchercmd {

base::Result<bool> runFrontEnd(launcher::Launcher& engine, const std::string& title, const base::LogFunc& log) {
  return launcherui::RunConsole(engine, title, log);
}

}  // namespace launchercmd
