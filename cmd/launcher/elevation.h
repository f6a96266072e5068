// Starting this program again with administrator rights, for the installer's internal switches
// (-install-to, -set-registry).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/errors.h"

namespace launchercmd {

// The parameters of the elevated copy: the option, a blank and the folder in double quotes. A
// trailing backslash is doubled, so that "C:\" does not end as C:" once the copy reads it back.
std::string elevatedParameters(std::string_view option, std::string_view folder);

#ifdef _WIN32
// Starts exe through the shell with the verb "runas" (the elevation prompt), hidden, without
// waiting. False when the shell refuses: the player declined the prompt, for one.
bool startElevated(const std::string& exe, const std::string& parameters);

// Starts exe the same way and waits at most `limit` for it to end. Its exit code; an error when
// the shell refused, or when it still runs at the limit.
base::Result<int> runElevated(const std::string& exe, const std::string& parameters, std::chrono::milliseconds limit);
#endif

}  // namespace launchercmd
