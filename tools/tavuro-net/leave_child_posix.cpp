#include <spawn.h>
#include <sys/wait.h>

#include "leave_child.h"
#include "sys/process.h"

extern char** environ;

bool leaveChild(const std::string& duration) {
  const auto self = sys::executablePath();
  if (!self) return false;
  std::string arg0 = *self, arg1 = kHoldStdoutArg, arg2 = duration;
  char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
  pid_t pid = 0;
  // No file actions: the child inherits standard input, output and error as they are.
  return ::posix_spawn(&pid, self->c_str(), nullptr, nullptr, argv, environ) == 0;
}
