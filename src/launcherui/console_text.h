// The console's text work: the screen of a view, and the keys in what the player typed. Pure, so
// it is tested without a terminal.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcherui/view.h"

namespace launcherui {

struct ScreenStyle {
  bool ansi = false;              // colours by tone, disabled buttons greyed
  std::optional<double> sweep{};  // phase (0..1) of the moving highlight; none: a still pattern
};

// The whole screen, one line per row, each ending in "\n". Enabled buttons read "[Label HINT]",
// disabled ones "(Label hint)".
std::string renderView(const View& view, std::string_view title, const ScreenStyle& style);

// Off a terminal the console prints what changed rather than whole screens, so a pipe or a log
// reads as a story: each headline, step, service, news and button change once, and the running
// progress (the message and both bars) at most once per `progressEvery`, and whenever anything
// else changes with it.
class ChangePrinter {
 public:
  explicit ChangePrinter(std::chrono::milliseconds progressEvery) : progressEvery_(progressEvery) {}

  // The lines to print for this view, each ending in "\n"; empty when nothing is due.
  std::string next(const View& view, std::string_view title, std::chrono::steady_clock::time_point now);

 private:
  std::chrono::milliseconds progressEvery_;
  std::map<std::string, std::string, std::less<>> shown_;  // item key to the text last printed
  std::optional<std::chrono::steady_clock::time_point> lastProgress_;
};

// Not a key of the view: closes the console as a window's close box would (Ctrl-C on a
// terminal, the end of input).
inline constexpr int KeyClose = -1;

// The keys in the bytes a terminal sent in key-at-a-time mode: Enter, Space, Esc, letters as
// their upper-case virtual-key codes, q as Esc, Ctrl-C as KeyClose. Escape sequences of other keys
// (arrows, function keys) are skipped.
std::vector<int> terminalKeys(std::string_view bytes);

// The key a scripted input line stands for, ignoring case and surrounding blanks: "" or "enter",
// "space", "esc" or "q", and "r", "o", "s", "k", "u"; nullopt for anything else.
std::optional<int> lineKey(std::string_view line);

}  // namespace launcherui
