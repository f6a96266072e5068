#include "engine_setup.h"

#include <chrono>

#include "base/files.h"

namespace launchercmd {

std::string clientDirFor(const CommandLine& options, const Paths& paths) {
  return options.client.empty() ? paths.programDir : options.client;
}

EngineSetup engineSetup(const CommandLine& options, const Paths& paths, const std::string& executable,
                        const std::string& configSource, const std::string& hostname, bool updatesOff) {
  const std::string clientDir = clientDirFor(options, paths);
  const std::string routerExe =
      options.router.empty() ? base::joinPath(paths.routerDir, "tavuro-net.exe") : options.router;

  EngineSetup setup;
  setup.router.Exe = routerExe;
  setup.router.Dir = paths.stateDir;
  setup.router.Hostname = hostname;
  setup.router.Ephemeral = options.ephemeral;

  launcher::Options& engine = setup.engine;
  engine.ConfigSource = configSource;
  engine.StateDir = paths.stateDir;
  engine.TrustDir = paths.routerDir;
  engine.ClientDir = clientDir;
  engine.LintwaxPath = options.lintwax.empty() ? base::joinPath(clientDir, "lintwax.json") : options.lintwax;
  engine.GameExe = options.run;  // empty: the engine's own default in the client folder
  if (!updatesOff) {
    engine.SelfExe = executable;
    engine.RouterExe = routerExe;
  }
  engine.PortOffset = options.offset;
  engine.UpTimeout = std::chrono::duration_cast<std::chrono::steady_clock::duration>(options.timeout);
  return setup;
}

}  // namespace launchercmd
