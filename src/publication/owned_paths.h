// The files and folders the launcher itself keeps in its program folder, which is also the game
// folder unless -client says otherwise: its executable (replaced by the self-update), its logs,
// the patch file written at play, and the router's folder with the installation's state. None of
// them may be a client file: the launcher would fight the synchronisation over it, or every player
// would get one installation's node name and caches. The native build's executable is "launcher".
#pragma once

#include <string_view>

namespace launcher {

// Whether a clean manifest path names one of them, or lies inside the router's folder. Letter
// case is ignored, as Windows ignores it.
bool isLauncherOwnedPath(std::string_view path);

// Whether a clean manifest path may reach one of them on a player's Windows through a short
// (8.3) alias of its name, as "LAUNCH~1.EXE" or "TAVURO~1/tailscale/hostname.txt" may. Only the
// first segment can: the launcher's names are at the top of the folder, and a short alias names a
// file only in its own folder.
bool mayAliasLauncherOwnedPath(std::string_view path);

}  // namespace launcher
