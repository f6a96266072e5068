/*
 * Ends a failed start-up: the text is masked once, before either the log or the player's message
 * receives it.
 */
#include "fail.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/redact.h"
#include "entry_platform.h"

namespace launchercmd {

void failWith(Logs& logs, std::string_view text) {
  const std::string masked = base::Redact(text);
  logs.write("ERRO: " + masked);
  showFatalError(masked, logs.toStandardError());
  // std::_Exit flushes no stdio buffers, so the open output streams are flushed first.
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace launchercmd
