// Running one of our programs as a child process in a test and collecting what it printed.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "sys/process.h"

namespace support {

// Hands `onText` what the child writes to its standard output as it comes, until the child
// closes it; carriage returns dropped because a Windows child writes text-mode lines.
void readOutput(sys::Process& process, const std::function<void(std::string_view)>& onText);

// Everything the child writes to its standard output until it closes it, as readOutput gives it.
std::string readAllOutput(sys::Process& process);

struct ChildResult {
  int status = -1;  // -1 when the child could not be started
  std::string output;
  std::string startError;
};

// Starts the child with its standard output piped, reads it to the end and waits for the exit.
ChildResult runChild(sys::ProcessOptions options);

}  // namespace support
