#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "entry_platform.h"

namespace launchercmd {

std::FILE* openLogFile(std::string_view path, bool append) {
  const std::string name(path);
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  const int fd = ::open(name.c_str(), flags, 0600);
  if (fd < 0) return nullptr;
  // A file left by an older build may be readable by others; the mode asked for at creation
  // does not change it.
  ::fchmod(fd, 0600);
  std::FILE* file = ::fdopen(fd, append ? "a" : "w");
  if (file == nullptr) ::close(fd);
  return file;
}

void showFatalError(std::string_view text, bool loggedToStandardError) {
  if (loggedToStandardError) return;
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

void reportUnhandledExceptions() {}

}  // namespace launchercmd
