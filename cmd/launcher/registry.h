// The game's registry key, HKEY_LOCAL_MACHINE\SOFTWARE\Morsil\Tavuro_JP (always in the 32-bit
// view, where the game looks): its folder in Install_Dir and a value for every setting it expects.
// The launcher stands in for the game's own installer, which would have written them.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/errors.h"

namespace launchercmd {

// Whether two folder texts name the same folder: blanks around them dropped, cleaned by Windows
// path rules and compared without regard to letter case.
bool sameDir(std::string_view a, std::string_view b);

#ifdef _WIN32
inline constexpr std::wstring_view kGameKey = L"SOFTWARE\\Morsil\\Tavuro_JP";

struct RegistryDefault {
  std::wstring_view name;
  std::wstring_view value;  // always written as a string (REG_SZ)
};

// The values of one key below the game's key ("" is the game key itself), in writing order.
struct RegistrySubkey {
  std::wstring_view path;
  std::span<const RegistryDefault> values;
};

// Every setting the game expects, with the value its installer gives it.
std::span<const RegistrySubkey> registryDefaults();

// Install_Dir names the folder. The defaults are not looked at.
bool registryOK(std::string_view folder);

// Writes each missing default (a value that is not a string counts as missing; a string is kept
// whatever it holds), then Install_Dir, last so that a write cut short is redone at the next
// start. Gives the first error.
base::Error writeRegistry(std::string_view folder);

// Makes sure the key names the folder: writes with the rights at hand, else through an elevated
// copy of exe (awaitElevatedRegistry). Failures are silent: the launcher goes on without it.
void ensureRegistry(const std::string& exe, std::string_view folder);

// Starts exe elevated with -set-registry and the folder, and waits at most about 60 s for the key
// to name it. Returns at once when the player declines the prompt.
void awaitElevatedRegistry(const std::string& exe, std::string_view folder);
#endif

}  // namespace launchercmd
