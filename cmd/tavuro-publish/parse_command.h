// Option parsing shared by the subcommands.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "base/flags.h"
#include "output.h"

namespace publish {

// Reads a subcommand's options and positional arguments, which may come in any order (options
// may follow "SOURCE"). Gives the positionals when there are exactly `wanted` of them (from
// `wanted` to `atMost` when that is larger); otherwise the help (status 0) or the problem with the
// usage (status 2).
std::expected<std::vector<std::string>, CommandResult> parseCommand(base::FlagSet& flags,
                                                                    std::span<const std::string> args,
                                                                    std::size_t wanted, std::size_t atMost = 0);

}  // namespace publish
