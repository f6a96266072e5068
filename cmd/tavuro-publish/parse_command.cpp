/*
 * Runs the flag reader over the arguments repeatedly, lifting out one positional each time it
 * stops, until none is left. Help or a usage problem ends the loop early as a ready-made result,
 * and the number of positionals is checked last.
 */
#include "parse_command.h"

#include <algorithm>

namespace publish {

std::expected<std::vector<std::string>, CommandResult> parseCommand(base::FlagSet& flags,
                                                                    std::span<const std::string> args,
                                                                    std::size_t wanted, std::size_t atMost) {
  std::vector<std::string> positionals;
  std::vector<std::string> pending(args.begin(), args.end());
  // The flag reader stops at the first positional; take it and read on.
  for (;;) {
    const auto outcome = flags.Parse(pending);
    if (!outcome.ok()) {
      CommandResult shown{outcome.exitStatus(), {}, {}};
      (outcome.exitStatus() == 0 ? shown.out : shown.err) = outcome.text;
      return std::unexpected(std::move(shown));
    }
    const auto& rest = flags.Args();
    if (rest.empty()) break;
    positionals.push_back(rest.front());
    // With "SRC --repair DIR", the first pass stops at SRC, the second reads --repair and stops at
    // DIR, and the third gets an empty list.
    pending.assign(rest.begin() + 1, rest.end());
  }
  // The default atMost of 0 is raised to wanted, which then demands an exact count.
  atMost = std::max(atMost, wanted);
  if (positionals.size() < wanted || positionals.size() > atMost) {
    const std::string expected =
        atMost == wanted ? std::to_string(wanted) : std::to_string(wanted) + " a " + std::to_string(atMost);
    return std::unexpected(CommandResult{2,
                                         {},
                                         "esperados " + expected + " argumento(s), vieram " +
                                             std::to_string(positionals.size()) + "\n" + flags.Usage()});
  }
  return positionals;
}

}  // namespace publish
