/*
 * Works out sizes, places and colours for the window's painting without touching a canvas. Text
 * widths come from the caller's measure function, and the results are plain values for the
 * painting to draw. Headline and button labels share shrinkBold, while the chips try their own
 * sizes because they must fit as a row. For a running bar, sweepPhase turns the clock into a phase
 * and sweepHighlight turns that phase into a rectangle.
 */
#include "launcherui/paint_layout.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "base/format.h"
#include "base/strings.h"
#include "base/utf8.h"

namespace launcherui {

namespace {

using winui::Color;
using winui::Font;
using winui::Rect;

constexpr int kHeadlineWidth = 424;
constexpr int kChipsX = 178;
constexpr int kChipsY = 468;
constexpr int kChipsWidth = 424;

// paint.h has a helper of the same name but is for Windows only. Including it here would also make
// these calls ambiguous.
Font bold(int size) { return Font{.Face = {}, .Size = size, .Bold = true}; }

// Byte offsets where each character of a UTF-8 text starts; an invalid byte counts as one.
std::vector<std::size_t> characterStarts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size();) {
    starts.push_back(i);
    const std::size_t length = base::decodeRune(text.substr(i)).length;
    // A length of 0 still moves on by one byte, otherwise the loop would never end.
    i += length == 0 ? 1 : length;
  }
  return starts;
}

}  // namespace

Color toneColor(Tone tone, ToneUse use) {
  // Rows: neutral, active, good, bad. Columns: chip dot, headline, bar, news tag, server dot.
  static constexpr std::array<std::array<Color, 5>, 4> table{{
      {{{125, 146, 171}, {219, 232, 247}, {125, 146, 171}, {31, 95, 192}, {125, 146, 171}}},
      {{{255, 194, 61}, {255, 255, 255}, {54, 163, 255}, {181, 86, 11}, {242, 165, 22}}},
      {{{63, 208, 122}, {125, 255, 176}, {63, 208, 122}, {30, 125, 70}, {30, 155, 85}}},
      {{{255, 107, 107}, {255, 176, 168}, {229, 72, 77}, {192, 57, 43}, {229, 72, 77}}},
  }};
  const auto row = static_cast<std::size_t>(tone);
  // An unknown tone falls back to the neutral row. The column has no such check, so a new ToneUse
  // needs a new column in each row, in the order of the enum.
  return table[row < table.size() ? row : 0][static_cast<std::size_t>(use)];
}

std::string ellipsize(std::string_view text, const Font& font, int maxWidth, const MeasureText& measure) {
  if (measure(text, font) <= maxWidth) return std::string(text);
  const std::vector<std::size_t> starts = characterStarts(text);
  // starts[n] is where the first n characters end, so a cut never splits one. For "abc" the tries
  // are "ab…", "a…" and "…".
  for (std::size_t n = starts.size(); n-- > 0;) {
    std::string candidate(text.substr(0, starts[n]));
    while (candidate.ends_with(' ')) candidate.pop_back();
    candidate += "…";
    if (measure(candidate, font) <= maxWidth) return candidate;
  }
  // Returned even when the ellipsis alone is wider than maxWidth, so the result is not certain to
  // fit.
  return "…";
}

// The smallest size is returned even if the text is still too wide there; callers must look at
// `fits`. The headline, from 21 down to 14, takes at most eight measurements.
FittedSize shrinkBold(std::string_view text, int start, int smallest, int maxWidth, const MeasureText& measure) {
  int size = start;
  int width = measure(text, bold(size));
  while (width > maxWidth && size > smallest) {
    --size;
    width = measure(text, bold(size));
  }
  return {size, width <= maxWidth};
}

FittedSize headlineSize(std::string_view headline, const MeasureText& measure) {
  return shrinkBold(headline, 21, 14, kHeadlineWidth, measure);
}

ChipRow layoutChips(const std::vector<Line>& steps, const MeasureText& measure) {
  ChipRow row;
  row.size = 9;
  for (const int size : {12, 11, 10}) {
    int total = 0;
    // A chip takes its name plus 26 for the pill and 5 for the gap after it. The last gap is not
    // needed, hence the 5 taken off below: three names of 100 make 3 * 131 - 5 = 388, which fits
    // in 424.
    for (const Line& line : steps) total += measure(line.Name, bold(size)) + 31;
    if (total - 5 <= kChipsWidth) {
      row.size = size;
      break;
    }
  }
  int x = kChipsX;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const int w = measure(steps[i].Name, bold(row.size));
    // Matters at size 9, which is used without a check of the total. With names 120 wide the chips
    // start at 178, 329 and 480; the third would end at 626, beyond 602, so firstLeftOut becomes
    // 2.
    if (x + w + 26 > kChipsX + kChipsWidth) {
      row.firstLeftOut = i;
      break;
    }
    row.chips.push_back({.line = i,
                         .pill = {x, kChipsY, w + 26, 22},
                         .dot = {x + 8, kChipsY + 7, 8, 8},
                         .name = {x + 19, kChipsY, w + 4, 22}});
    x += w + 31;
  }
  return row;
}

std::optional<Rect> sweepHighlight(Rect bar, double s) {
  // The highlight is a quarter of the bar's inner width and travels from fully off the left end to
  // fully off the right, cut to the inside of the bar. For a bar 404 wide, seg is 100 and the
  // travel 500, so at s = 0.5 it covers 152 to 252 from the bar's left edge.
  const int seg = (bar.W - 4) / 4;
  const int d = static_cast<int>((bar.W + seg - 4) * s);
  const int left = std::max(bar.X - seg + d + 2, bar.X + 2);
  const int right = std::min(bar.X + d + 2, bar.X + bar.W - 2);
  if (right - left < bar.H - 4) return std::nullopt;
  return Rect{left, bar.Y + 2, right - left, bar.H - 4};
}

double sweepPhase(std::chrono::system_clock::time_point now) {
  using std::chrono::milliseconds;
  constexpr milliseconds kPeriod{1600};
  const auto sinceEpoch = std::chrono::duration_cast<milliseconds>(now.time_since_epoch());
  // 4000 ms leaves 800 of the 1600 ms period, a phase of 0.5. Taking it from the clock keeps bars
  // painted for the same moment in step without stored state.
  return static_cast<double>(sinceEpoch % kPeriod / milliseconds(1)) / static_cast<double>(kPeriod / milliseconds(1));
}

std::string stepBarValue(std::string_view label) {
  if (label.starts_with("Etapa atual")) label.remove_prefix(std::string_view("Etapa atual").size());
  // Tested separately from the prefix above, so a label that merely begins with ": " loses that
  // too.
  if (label.starts_with(": ")) label.remove_prefix(2);
  return std::string(label);
}

// Adding 0.5 before the cast rounds to the nearest whole number: 0.426 gives 43%.
std::string totalBarValue(double frac) { return base::Sprintf("%d%%", static_cast<int>(100 * frac + 0.5)); }

ButtonText layoutButtonText(Rect button, const Button& view, int size, const MeasureText& measure) {
  const int avail = button.W - 12;
  ButtonText text;
  text.label = shrinkBold(view.Label, size, 11, avail, measure);
  text.labelRect = button;
  // The hint and the room it needs go by the label's size once it has shrunk, so that a long
  // label keeps its hint in proportion. Hints are our own words ("aguarde", "ENTER", "padrão").
  const int shown = text.label.size;
  // Without a hint, or without height for one, the label keeps the whole button as its rectangle.
  if (view.Hint.empty() || button.H < 2 * shown + 8) return text;
  text.hintSize = std::max(2 * shown / 5, 10);
  text.hint = view.Enabled ? base::toUpperLatin1(view.Hint) : view.Hint;
  // Centres label, gap and hint as one block. For a button 52 high with a label of 15, the hint
  // size is 10 and the block starts 11 below the top edge, with the hint line at 30.
  const int top = button.Y + (button.H - shown - text.hintSize - 4) / 2;
  text.labelRect = {button.X + 6, top, avail, shown + 4};
  text.hintRect = {button.X + 6, top + shown + 4, avail, text.hintSize + 4};
  return text;
}

}  // namespace launcherui
