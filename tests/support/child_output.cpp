/*
 * Starts a child, gathers its standard output to the end and then collects its exit status, with
 * runChild built on readAllOutput and that on readOutput.
 */
#include "support/child_output.h"

#include <algorithm>
#include <array>

namespace support {

void readOutput(sys::Process& process, const std::function<void(std::string_view)>& onText) {
  std::array<char, 4096> buffer;
  for (;;) {
    auto got = process.readStdout(buffer);
    if (!got || *got == 0) return;
    // A piece holding nothing but carriage returns still reaches onText, as an empty view.
    const auto end = std::remove(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got), '\r');
    onText(std::string_view(buffer.begin(), end));
  }
}

std::string readAllOutput(sys::Process& process) {
  std::string text;
  readOutput(process, [&](std::string_view piece) { text += piece; });
  return text;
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
  // Reading comes before wait, since a child blocked on a full pipe would never exit.
  result.output = readAllOutput(**process);
  result.status = (*process)->wait();
  return result;
}

}  // namespace support
