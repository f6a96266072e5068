// Self-installation: a launcher started from a folder that holds no installation (a download
// folder, say) offers to copy itself into a folder of the player's choice, getting administrator
// rights through the elevation prompt when that folder needs them.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "elevation.h"

#ifdef _WIN32
struct _ACL;  // PACL, without bringing <windows.h> to every includer
#endif

namespace launchercmd {

// 0755 for the installation's folders and its copy of the launcher, where the system has modes.
inline constexpr auto kInstalledPerms = std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                        std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                        std::filesystem::perms::others_exec;

// The folder holds "tavuro-net" or "Kelvaran.exe" (of any kind).
bool isInstalled(std::string_view folder);

// Copies every byte of source to destination, created or emptied first (0755 where the system
// has modes). A copy that fails half-way leaves the partial destination.
base::Error copyFile(std::string_view source, std::string_view destination);

// Whether copy holds the very bytes of source: an error when it does not (a copy cut short, an
// older one left in place) or when either cannot be read.
base::Error checkCopy(std::string_view source, std::string_view copy);

#ifndef _WIN32
// The player's text for -install-to or -set-registry (the option's name without its dash) on a
// system that has no installer.
std::string windowsOnlySwitch(std::string_view option);
#else
// A message box captioned "Tavuro", without owner window; gives the button chosen (IDYES, ...).
int box(const std::string& text, unsigned flags);

// The folder browser; the chosen folder's path, or "" when the player cancelled or chose
// something that is not a folder on disk.
std::string pickFolder(const std::string& prompt);

// The longest wait for the elevated copy that installs.
inline constexpr std::chrono::seconds kElevatedInstallLimit{120};

// Runs exe elevated with the parameters and gives its exit code: an error when the player
// declined the prompt or it did not end within kElevatedInstallLimit.
using RunElevated = std::function<base::Result<int>(const std::string& exe, const std::string& parameters)>;

// The player's side of the dialogue: the questions, the folder browser and the elevation prompt.
// Tests script their answers.
struct InstallPlayer {
  std::function<int(const std::string& text, unsigned flags)> ask = box;
  std::function<std::string(const std::string& prompt)> pickFolder = launchercmd::pickFolder;
  RunElevated elevate = [](const std::string& exe, const std::string& parameters) {
    return runElevated(exe, parameters, kElevatedInstallLimit);
  };
};

// The whole dialogue: where to install, the copy (elevated when needed), the shortcuts and the
// start of the installed copy, which then takes over.
void offerInstall(const std::string& exe, const InstallPlayer& player = {});

// -install-to, in the elevated copy: installs into folder, opened to the account that asked for
// the installation (installerSid, its SID's text from -install-for), and writes the game's
// registry entries. The process's exit code: 0, or 1 when the installation failed or installerSid
// does not name a user account (parseUserSid); nothing is written then.
int runInstallTo(const std::string& exe, std::string_view folder, std::string_view installerSid);

// Creates folder\tavuro-net, opens folder to the installer (a PSID) when one is given, and copies
// exe to folder\launcher.exe, checking the copy byte for byte, unless it already runs from there
// (the same path in any letter case).
base::Error installInto(const std::string& exe, std::string_view folder, void* installer);

// Runs exe elevated with -install-to and the folder, and -install-for with this account's SID,
// and waits for it. An error unless it was accepted, ended with 0 and left folder\launcher.exe the
// very bytes of exe.
base::Error elevatedInstall(const std::string& exe, std::string_view folder, const RunElevated& elevate);

// Grants the installer (a PSID) the Modify rights on folder, inherited by everything in it,
// without deleting children or changing permissions or owner; the Users group keeps no right
// of its own there. Failures are silent.
void grantInstaller(std::string_view folder, void* installer);

// The access list grantInstaller writes: current without the Users group's own entries (an earlier
// build gave that group Modify), with the installer's Modify entry merged in. Null when it cannot
// be built; free it with LocalFree.
_ACL* withInstallerModify(_ACL* current, void* installer);

// "Tavuro.lnk" on the player's desktop and in the Start menu's programs, pointing at exe and
// starting in folder. Failures are silent.
void makeShortcuts(const std::string& exe, std::string_view folder);

// One shell link at path: target, its working folder, its first icon, the description "Tavuro".
base::Error saveLink(std::string_view path, std::string_view target, std::string_view workDir);
#endif

}  // namespace launchercmd
