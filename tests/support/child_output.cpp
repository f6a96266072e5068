#include "support/child_output.h"

#include <array>

namespace support {

std::string readAllOutput(sys::Process& process) {
  std::string text;
  std::array<char, 4096> buffer;
  for (;;) {
    auto got = process.readStdout(buffer);
    if (!got || *got == 0) return text;
    for (std::size_t i = 0; i < *got; ++i) {
      if (buffer[i] != '\r') text += buffer[i];
    }
  }
}

ChildResult runChild(sys::ProcessOptions options) {
  options.pipeStdout = true;
  options.hideWindow = true;
  auto process = sys::Process::start(options);
  ChildResult result;
  if (!process) {
    result.startError = process.error().message();
    return result;
  }
  result.output = readAllOutput(**process);
  result.status = (*process)->wait();
  return result;
}

}  // namespace support
