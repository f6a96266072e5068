// Fatal start-up errors: the player is told and the process ends with status 1.
#pragma once

#include <string_view>

#include "base/format.h"
#include "logs.h"

namespace launchercmd {

// Masks the text, logs "ERRO: " and the text, shows it (a message box on Windows) and exits
// with status 1 at once: engine threads may still run, and must not meet the static destructors
// that a normal exit runs.
[[noreturn]] void failWith(Logs& logs, std::string_view text);

template <class... Args>
[[noreturn]] void fail(Logs& logs, std::string_view format, const Args&... args) {
  failWith(logs, base::Sprintf(format, args...));
}

}  // namespace launchercmd
