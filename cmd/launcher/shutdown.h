// Ending the engine after the window has gone.
#pragma once

#include <chrono>

#include "base/log.h"
#include "launcher/launcher.h"

namespace launchercmd {

inline constexpr std::chrono::seconds kQuitLimit{10};

// Tells the engine to quit and waits for it at most kQuitLimit; when that passes first, logs
// "launcher não encerrou em 10 s; saindo assim mesmo". Returns whether the engine finished.
bool quitAndWait(launcher::Launcher& engine, const base::LogFunc& log);

}  // namespace launchercmd
