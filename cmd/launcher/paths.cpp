/*
 * Derives each of the launcher's paths from the executable's own, and words the state folder's
 * errors for the player.
 */
#include "paths.h"

#include "base/files.h"
#include "base/format.h"
#include "sys/files.h"

namespace launchercmd {

// For /jogo/launcher the program folder is /jogo and the state folder /jogo/tavuro-net/tailscale.
// The working directory is not consulted.
Paths pathsFor(std::string_view executable) {
  Paths paths;
  paths.programDir = base::pathText(base::fsPath(executable).parent_path());
  paths.routerDir = base::joinPath(paths.programDir, "tavuro-net");
  paths.stateDir = base::joinPath(paths.routerDir, "tailscale");
  paths.mainLog = base::joinPath(paths.programDir, "launcher.log");
  paths.crashLog = base::joinPath(paths.programDir, "launcher-crash.log");
  paths.noUpdateMark = base::joinPath(paths.routerDir, "sem-atualizacao");
  return paths;
}

// The foreign folder is told apart first because the player can mend it; any other failure keeps
// its reason in the general text.
base::Error makeStateFolder(std::string_view stateDir) {
  const base::Error err = sys::makePrivateFolder(stateDir);
  if (!err) return {};
  if (base::errors::as<sys::ForeignFolderError>(err)) {
    return base::Errorf(
        "a pasta %s é de outro usuário e está aberta a outros; o launcher não a usa (apague-a ou corrija o dono e as "
        "permissões)",
        stateDir);
  }
  return base::Errorf("não consegui criar %s: %v", stateDir, err);
}

}  // namespace launchercmd
