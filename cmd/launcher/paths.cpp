/*
 * Derives every path from that of the executable; the folders need not exist yet, as main creates
 * stateDir afterwards.
 */
#include "paths.h"

#include "base/files.h"

namespace launchercmd {

Paths pathsFor(std::string_view executable) {
  Paths paths;
  // For /opt/jogo/launcher this is /opt/jogo, which makes stateDir /opt/jogo/tavuro-net/tailscale.
  paths.programDir = base::pathText(base::fsPath(executable).parent_path());
  paths.routerDir = base::joinPath(paths.programDir, "tavuro-net");
  paths.stateDir = base::joinPath(paths.routerDir, "tailscale");
  paths.mainLog = base::joinPath(paths.programDir, "launcher.log");
  paths.crashLog = base::joinPath(paths.programDir, "launcher-crash.log");
  paths.noUpdateMark = base::joinPath(paths.routerDir, "sem-atualizacao");
  return paths;
}

}  // namespace launchercmd
