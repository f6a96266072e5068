/*
 * Binds the console's two writers to the process's streams through writeMasked, and puts each
 * platform's terminal test behind one macro.
 */
#include "console.h"

#include <cstdio>

#include "output.h"

#ifdef _WIN32
#include <io.h>
#define isTerminal(stream) (_isatty(_fileno(stream)) != 0)
#else
#include <unistd.h>
#define isTerminal(stream) (isatty(fileno(stream)) != 0)
#endif

namespace publish {

Console processConsole() {
  const auto writerTo = [](std::FILE* stream) {
    return [stream](std::string_view text) { writeMasked(stream, text); };
  };
  return {writerTo(stdout), writerTo(stderr), isTerminal(stderr)};
}

}  // namespace publish
