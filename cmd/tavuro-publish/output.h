// What a subcommand produces: its exit status and its two output texts. The program prints them
// masked, so that no auth key reaches a terminal or a CI log.
#pragma once

#include <string>

namespace publish {

struct CommandResult {
  int status = 0;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Writes both texts, masked, and gives the status back.
int emit(const CommandResult& result);

}  // namespace publish
