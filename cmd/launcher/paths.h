// Where the launcher keeps its things: everything lives beside the running executable, in the
// program folder, so an installation is one folder that can be moved or deleted whole.
#pragma once

#include <string>
#include <string_view>

#include "base/errors.h"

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

// Makes the state folder, with its missing parents, for this user alone: one that exists open to
// group or others is tightened when it is this user's and refused when another user's, since
// that user could read the node's keys and plant caches (Windows keeps no such bits for it: there
// it is only made). The errors are the player's texts:
//   "não consegui criar %s: %v"   (the folder, the reason)
//   "a pasta %s é de outro usuário e está aberta a outros; o launcher não a usa (apague-a ou
//    corrija o dono e as permissões)"
base::Error makeStateFolder(std::string_view stateDir);

}  // namespace launchercmd
