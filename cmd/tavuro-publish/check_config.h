#pragma once

#include <span>
#include <string>

#include "output.h"

namespace publish {

// check-config SOURCE [--state DIR]: loads the configuration as the launcher does. Status 0 ok,
// 1 obtained but invalid, 3 not obtained, 2 wrong usage.
CommandResult checkConfig(std::span<const std::string> args);

}  // namespace publish
