// The launcher's window on Windows: the 800 × 600 toolkit window that shows the engine, takes the
// player's clicks and keys, and starts the game.
#pragma once

#include <string>

#include "base/errors.h"
#include "base/log.h"
#include "launcher/launcher.h"

namespace launcherui {

class CPULog;

// Makes the window, starts the engine and runs the message loop on the calling thread until the
// window is destroyed. True when the game was started; an error when the window could not be
// made (the engine is then not started) or its loop failed. What happens to the engine next is
// the caller's business. The process's CPU log, when given, counts the window's frames; it is the
// caller's, so that it goes on after the window (while the game runs).
base::Result<bool> Run(launcher::Launcher& engine, const std::string& title, const base::LogFunc& log,
                       CPULog* cpuLog = nullptr);

}  // namespace launcherui
