// Stands in for the launcher in the install tests, where the installed copy is started: it notes
// in started.txt, beside itself, the folder it was started in and how many arguments it got.
#include <filesystem>
#include <string>
#include <system_error>

#include "base/files.h"
#include "sys/process.h"

int main(int argc, char**) {
  const auto exe = sys::executablePath();
  if (!exe) return 1;
  std::error_code ignored;
  const std::string workDir = base::pathText(std::filesystem::current_path(ignored));
  const std::string folder = base::pathText(base::fsPath(*exe).parent_path());
  const std::string note = workDir + "\n" + std::to_string(argc - 1) + "\n";
  return base::writeFile(base::joinPath(folder, "started.txt"), note, base::kPublicFile) ? 1 : 0;
}
