// The arithmetic of the window's painting: colours of the tones, text sizes found by measuring,
// where the chips, the running highlight and the button texts go, and the bar value texts. It is
// kept apart from the drawing so that both builds run its tables of cases; the Windows painting
// only draws what these functions decide.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcherui/view.h"
#include "winui/geometry.h"

namespace launcherui {

// The width of a text on one line in a font, as the canvas measures it.
using MeasureText = std::function<int(std::string_view text, const winui::Font& font)>;

// The places a tone colours.
enum class ToneUse : int { ChipDot, Headline, Bar, NewsTag, ServerDot };

winui::Color toneColor(Tone tone, ToneUse use);

// The text itself when it fits in maxWidth; otherwise the longest start of it (whole characters,
// trailing spaces removed) followed by "…" that fits, or "…" alone.
std::string ellipsize(std::string_view text, const winui::Font& font, int maxWidth, const MeasureText& measure);

struct FittedSize {
  int size = 0;
  bool fits = false;  // the text is at most the width at that size
};

// The bold size for a one-line text: from `start` down by one while it is wider than maxWidth and
// the size is above `smallest`.
FittedSize shrinkBold(std::string_view text, int start, int smallest, int maxWidth, const MeasureText& measure);

// The headline: bold, 21 down to 14, in the 424 pixels of its row.
FittedSize headlineSize(std::string_view headline, const MeasureText& measure);

struct Chip {
  std::size_t line = 0;  // index into the view's steps
  winui::Rect pill;
  winui::Rect dot;
  winui::Rect name;
};

struct ChipRow {
  int size = 0;  // bold size of every name
  std::vector<Chip> chips;
  // The first step that did not fit; it and the steps after it are left out.
  std::optional<std::size_t> firstLeftOut;
};

// The step chips in their 424-pixel row at y 468: the largest of sizes 12, 11 and 10 at which all
// fit, else 9 and as many as fit.
ChipRow layoutChips(const std::vector<Line>& steps, const MeasureText& measure);

// The running highlight of a sweeping bar at phase s (0 ≤ s < 1); none while it is narrower than
// the bar's inner height.
std::optional<winui::Rect> sweepHighlight(winui::Rect bar, double s);

// The running bars' phase at a moment: one sweep every 1.6 s, whatever the frame rate.
double sweepPhase(std::chrono::system_clock::time_point now);

// The value text of the step bar: its label without a leading "Etapa atual" and then ": ".
std::string stepBarValue(std::string_view label);

// The value text of the total bar, a rounded percentage.
std::string totalBarValue(double frac);

// Where a button's label and key hint go.
struct ButtonText {
  FittedSize label;
  winui::Rect labelRect;  // the label is centred in it
  std::string hint;       // empty: no hint line
  int hintSize = 0;
  winui::Rect hintRect;
};

ButtonText layoutButtonText(winui::Rect button, const Button& view, int size, const MeasureText& measure);

}  // namespace launcherui
