// Durations as people write them in flags and configuration: "90s", "1h30m", "1.5s", "300ms".
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/errors.h"

namespace base {

// A sequence of decimal numbers, each with an optional fraction and a unit (ns, us, µs, ms, s, m,
// h), with an optional leading sign; "0" alone is allowed too.
Result<std::chrono::nanoseconds> parseDuration(std::string_view text);

// The shortest text that parseDuration reads back: "1h0m0s", "1m30s", "1.5s", "300ms", "0s".
std::string formatDuration(std::chrono::nanoseconds duration);

}  // namespace base
