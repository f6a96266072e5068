// Crash reports: when the launcher dies of an uncaught exception, std::terminate or (on
// Windows) an unhandled structured exception, what it knows goes to standard error and to the
// crash output, launcher-crash.log, which keeps them across runs.
#pragma once

#include <cstdio>
#include <string_view>

namespace launchercmd {

// Where crash reports go besides standard error; null for nowhere else. The file stays the
// caller's.
void setCrashOutput(std::FILE* file);

// Writes one report line, masked, to standard error and the crash output.
void writeCrashReport(std::string_view text);

// Installs the handlers that turn crashes into reports. Once, at start-up.
void reportCrashes();

}  // namespace launchercmd
