// Which front-end shows the engine: the window on Windows, the console elsewhere. On Windows the
// environment variable TAVURO_CONSOLE (any value but empty or "0") asks for the console instead,
// for diagnosis: in the console the launcher was started from, or a new one.
#pragma once

#include <string>

#include "base/errors.h"
#include "base/log.h"
#include "launcher/launcher.h"

namespace launchercmd {

// Runs the front-end until the game starts (true) or it closes first (false).
base::Result<bool> runFrontEnd(launcher::Launcher& engine, const std::string& title, const base::LogFunc& log);

}  // namespace launchercmd
