#include "console.h"

#include <cstdio>
#include <string>

#include "base/redact.h"

#ifdef _WIN32
#include <io.h>
#define isTerminal(stream) (_isatty(_fileno(stream)) != 0)
#else
#include <unistd.h>
#define isTerminal(stream) (isatty(fileno(stream)) != 0)
#endif

namespace publish {
namespace {

std::function<void(std::string_view)> writerTo(std::FILE* stream) {
  return [stream](std::string_view text) {
    const std::string masked = base::Redact(text);
    std::fwrite(masked.data(), 1, masked.size(), stream);
    std::fflush(stream);
  };
}

}  // namespace

Console processConsole() { return {writerTo(stdout), writerTo(stderr), isTerminal(stderr)}; }

}  // namespace publish
