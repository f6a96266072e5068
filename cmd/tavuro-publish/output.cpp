#include "output.h"

#include <cstdio>

#include "base/redact.h"

namespace publish {
namespace {

void write(std::FILE* stream, const std::string& text) {
  const std::string masked = base::Redact(text);
  std::fwrite(masked.data(), 1, masked.size(), stream);
  std::fflush(stream);
}

}  // namespace

int emit(const CommandResult& result) {
  write(stdout, result.out);
  write(stderr, result.err);
  return result.status;
}

}  // namespace publish
