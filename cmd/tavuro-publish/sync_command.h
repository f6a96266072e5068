#pragma once

#include <span>
#include <string>

#include "base/context.h"
#include "console.h"

namespace publish {

// sync SOURCE DIR [--base BASE] [--state STATEDIR] [--repair]: the client step's file work, as the
// launcher does it, with its log lines and progress on the console's error stream and its note
// on the output. Gives the exit status: 0 ok, 1 failed (or cancelled), 2 wrong usage.
int syncClient(const base::Context& ctx, std::span<const std::string> args, const Console& console);

}  // namespace publish
