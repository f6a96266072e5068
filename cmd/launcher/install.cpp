#include "install.h"

#include <filesystem>
#include <system_error>

#include "base/files.h"
#include "base/format.h"

namespace launchercmd {

bool isInstalled(std::string_view folder) {
  std::error_code ignored;
  for (const char* marker : {"tavuro-net", "Kelvaran.exe"}) {
    if (std::filesystem::exists(base::fsPath(base::joinPath(folder, marker)), ignored)) return true;
  }
  return false;
}

std::string internalSwitchUnavailable(std::string_view option) {
#ifdef _WIN32
  return base::Sprintf("-%s ainda não está disponível nesta versão do launcher", option);
#else
  return base::Sprintf("-%s só existe no launcher do Windows", option);
#endif
}

}  // namespace launchercmd
