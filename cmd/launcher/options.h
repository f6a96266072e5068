// The launcher's command line.
#pragma once

#include <chrono>
#include <span>
#include <string>

#include "base/flags.h"

namespace launchercmd {

struct CommandLine {
  std::string config;
  std::string client;
  std::string lintwax;
  std::string run;
  std::string router;
  std::string hostname;
  bool ephemeral = false;
  std::chrono::nanoseconds timeout = std::chrono::seconds(90);
  int offset = 0;
  std::string installTo;
  std::string installFor;
  std::string setRegistry;
  bool noInstall = false;
  std::string publicKey;
};

// Reads the arguments after the program name. On -h/-help or a bad option, `outcome` says what to
// print and the exit status.
struct ParsedCommandLine {
  CommandLine options;
  base::ParseOutcome outcome;
};
ParsedCommandLine parseCommandLine(std::span<const std::string> args);

}  // namespace launchercmd
