/*
 * Launches a child program with its standard output piped, takes the first line it prints as the
 * URL, and on demand reads back the lines of its record file. An object is handed out only once a
 * whole first line has arrived.
 */
#include "support/bridge_stand_in.h"

#include <array>

#include "base/files.h"
#include "base/strings.h"

namespace support {

base::Result<std::unique_ptr<BridgeStandIn>> BridgeStandIn::start(const std::string& exe, std::vector<std::string> args,
                                                                  const std::string& token,
                                                                  const std::string& recordPath) {
  args.insert(args.end(), {"-token", token, "-record", recordPath});
  sys::ProcessOptions options;
  options.exe = exe;
  options.args = std::move(args);
  options.pipeStdout = true;
  auto started = sys::Process::start(options);
  if (!started) return base::fail(started.error());

  std::unique_ptr<BridgeStandIn> bridge(new BridgeStandIn);
  // From here the bridge owns the child, so the failure return below also lets go of it.
  bridge->process_ = std::move(*started);
  bridge->recordPath_ = recordPath;
  std::string output;
  std::array<char, 256> buffer;
  while (output.find('\n') == std::string::npos) {
    auto got = bridge->process_->readStdout(buffer);
    if (!got || *got == 0) {
      return base::fail(base::errors::New("the stand-in bridge ended before printing its address: " + output));
    }
    output.append(buffer.data(), *got);
  }
  bridge->url_ = std::string(base::trimSpace(output.substr(0, output.find('\n'))));
  return bridge;
}

std::vector<std::string> BridgeStandIn::recorded() const {
  std::vector<std::string> lines;
  const std::string text = base::readFile(recordPath_).value_or("");
  for (std::size_t start = 0; start < text.size();) {
    const auto end = text.find('\n', start);
    // With no final newline end is npos, and substr clamps the oversized count to the end of the
    // text.
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

}  // namespace support
