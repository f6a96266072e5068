#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "base/context.h"
#include "console.h"

namespace publish {

// serve DIR [--port P] [--addr A]: serves DIR over HTTP until ctx ends. `onListening` (may be
// empty) is told the port once the server listens. Gives the exit status.
int serveFolder(const base::Context& ctx, std::span<const std::string> args, const Console& console,
                const std::function<void(std::uint16_t port)>& onListening = nullptr);

}  // namespace publish
