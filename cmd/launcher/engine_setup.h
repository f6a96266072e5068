// The engine's and the router's options from the command line and the settled paths.
#pragma once

#include <string>

#include "launcher/launcher.h"
#include "options.h"
#include "paths.h"

namespace launchercmd {

struct EngineSetup {
  launcher::RouterOptions router;  // Logf left to the caller
  launcher::Options engine;        // Tailnet and Logf left to the caller
};

// The game client's folder: -client, or the program folder.
std::string clientDirFor(const CommandLine& options, const Paths& paths);

// updatesOff (the marker file exists): no self-update of the launcher or the router and no
// download of a missing router; the router still runs from its usual path.
EngineSetup engineSetup(const CommandLine& options, const Paths& paths, const std::string& executable,
                        const std::string& configSource, const std::string& hostname, bool updatesOff);

}  // namespace launchercmd
