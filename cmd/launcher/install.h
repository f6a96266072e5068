// What the entry knows of installations for now: whether a folder holds one, and the answer to
// the installer's internal switches, which this build does not carry out.
#pragma once

#include <string>
#include <string_view>

namespace launchercmd {

// The folder holds "tavuro-net" or "Kelvaran.exe" (of any kind).
bool isInstalled(std::string_view folder);

// The player's text for -install-to or -set-registry (the option's name without its dash).
std::string internalSwitchUnavailable(std::string_view option);

}  // namespace launchercmd
