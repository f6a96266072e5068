/*
 * Masks a subcommand's two texts on their way to the standard streams, output before errors, and
 * flushes after each so that the two keep that order despite buffering.
 */
#include "output.h"

#include <cstdio>

#include "base/redact.h"

namespace publish {

void writeMasked(std::FILE* stream, std::string_view text) {
  const std::string masked = base::Redact(text);
  std::fwrite(masked.data(), 1, masked.size(), stream);
  std::fflush(stream);
}

int emit(const CommandResult& result) {
  writeMasked(stdout, result.out);
  writeMasked(stderr, result.err);
  return result.status;
}

void bufferStandardStreams() {
  for (std::FILE* stream : {stdout, stderr}) std::setvbuf(stream, nullptr, _IOFBF, 64 * 1024);
}

}  // namespace publish
