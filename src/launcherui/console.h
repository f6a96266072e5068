// The launcher in a console, for builds without the window: it shows the view as text and takes
// the window's keys. On a terminal it redraws in place and reads single key presses (Enter,
// Space, Esc or q, R, O, S, K, U; Ctrl-C closes). Otherwise it prints what changed (steps,
// services, headline; the progress every few seconds) and reads one key per input line, so it can
// be scripted and its output read as a log:
//   ""/"enter"  "space"  "esc"/"q"  "r"  "o"  "s"  "k"  "u"
// Unknown lines get a short answer and are ignored; the end of input closes the console.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/log.h"
#include "launcher/launcher.h"

namespace launcherui {

// Starts the engine and shows it until the game starts (true) or the player leaves first
// (false); also returns once the engine has finished. What happens to the engine next is the
// caller's business.
base::Result<bool> RunConsole(launcher::Launcher& engine, const std::string& title, const base::LogFunc& log);

// Where the console reads and writes.
struct ConsoleIO {
  // Waits at most `limit` for input: the bytes that came (empty when none did), or nullopt at its
  // end. Called from one reader thread.
  std::function<std::optional<std::string>(std::chrono::milliseconds limit)> read;
  std::function<void(std::string_view text)> write;
  bool terminal = false;  // key presses and in-place redraws; otherwise lines and the changes printed
};

// Run over the given input and output.
bool runConsole(launcher::Launcher& engine, const std::string& title, const base::LogFunc& log, const ConsoleIO& io);

}  // namespace launcherui
