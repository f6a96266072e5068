// Where the launcher keeps its things: everything lives beside the running executable, in the
// program folder, so an installation is one folder that can be moved or deleted whole.
#pragma once

#include <string>
#include <string_view>

namespace launchercmd {

struct Paths {
  std::string programDir;    // the folder of the running executable
  std::string routerDir;     // tavuro-net: the router, tavuro-net.json, the marker file
  std::string stateDir;      // tavuro-net/tailscale: the router's state, hostname.txt, the engine's caches
  std::string mainLog;       // launcher.log
  std::string crashLog;      // launcher-crash.log
  std::string noUpdateMark;  // tavuro-net/sem-atualizacao: its presence switches the self-updates off
};

Paths pathsFor(std::string_view executable);

}  // namespace launchercmd
