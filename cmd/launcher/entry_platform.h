// The few things the entry does differently on each system; entry_windows.cpp and
// entry_posix.cpp implement them.
#pragma once

#include <cstdio>
#include <string_view>

namespace launchercmd {

// A log file with owner-only permissions (0600) where the system has them, emptied or opened for
// appending, and not inherited by the programs the launcher starts. Null when it cannot be
// opened.
std::FILE* openLogFile(std::string_view path, bool append);

// Shows a fatal start-up error to the player: a message box captioned "Tavuro" on Windows; on
// standard error elsewhere, unless the log already went there.
void showFatalError(std::string_view text, bool loggedToStandardError);

// Windows: an unhandled structured exception (an access violation, say) is written as a crash
// report and ends the process with the exception code. Elsewhere fatal signals keep their
// default action, and the sanitizers' reports with it.
void reportUnhandledExceptions();

}  // namespace launchercmd
