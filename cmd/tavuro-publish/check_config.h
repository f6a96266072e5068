#pragma once

#include <span>
#include <string>

#include "output.h"

namespace publish {

// Exit statuses of check-config; 2 is wrong usage, as for every command.
inline constexpr int kConfigOk = 0;
inline constexpr int kConfigInvalid = 1;      // obtained, but it does not decode or validate
inline constexpr int kConfigNotObtained = 3;  // not obtained at all
inline constexpr int kConfigFromCache = 4;    // the published one unusable; the --state cache served
inline constexpr int kDeepCheckFailed = 5;    // --deep: something the configuration names fails

// check-config SOURCE [--state DIR] [--deep]: loads the configuration as the launcher does, warns
// about keys the launcher passes over, and with --deep checks what it points at.
CommandResult checkConfig(std::span<const std::string> args);

}  // namespace publish
