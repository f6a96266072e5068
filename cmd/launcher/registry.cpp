/*
 * Tells registryOK whether Install_Dir already fits: " C:\Jogo " and "c:\jogo" count as one
 * folder.
 */
#include "registry.h"

#include "base/paths.h"
#include "base/strings.h"

namespace launchercmd {

bool sameDir(std::string_view a, std::string_view b) {
  return base::equalFoldUnicode(base::cleanWindowsPath(base::trimSpace(a)), base::cleanWindowsPath(base::trimSpace(b)));
}

}  // namespace launchercmd
