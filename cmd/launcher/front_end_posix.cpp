/*
 * Runs the console front-end directly; nothing outlasts run here, so work_ stays null.
 */
#include "front_end.h"

#include <utility>

#include "launcherui/console.h"

namespace launchercmd {

// Complete before the destructor below, where unique_ptr needs the full type.
struct FrontEnd::ProcessWork {};

FrontEnd::FrontEnd(base::LogFunc log) : log_(std::move(log)) {}

FrontEnd::~FrontEnd() = default;

base::Result<bool> FrontEnd::run(launcher::Launcher& engine, const std::string& title) {
  return launcherui::RunConsole(engine, title, log_);
}

}  // namespace launchercmd
