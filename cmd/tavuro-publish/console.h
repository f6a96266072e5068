// Where a long-running command prints as it goes (sync, serve). Both print from several threads at
// once, so the writers take calls from any thread. Tests hand in collectors instead of the
// process's streams.
#pragma once

#include <functional>
#include <string_view>

namespace publish {

struct Console {
  std::function<void(std::string_view text)> out;
  std::function<void(std::string_view text)> err;
  bool errIsTerminal = false;  // progress may then redraw one line in place
};

// Standard output and error, masked like every other output of the tool.
Console processConsole();

}  // namespace publish
