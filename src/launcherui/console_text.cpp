/*
 * Turns a view into text and typed input into key codes. All output goes through one Screen, a
 * string buffer that take() hands over and empties: renderView fills it once for the whole
 * picture, while ChangePrinter::next fills and empties it item by item to get strings it can
 * compare. next remembers in shown_ what it printed, so its result depends on the calls before it
 * on the same object. terminalKeys and lineKey keep no state and give the same codes for the two
 * kinds of input.
 */
#include "launcherui/console_text.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "base/strings.h"

namespace launcherui {

namespace {

constexpr std::size_t kNameColumn = 20;
constexpr int kBarCells = 40;
constexpr int kSweepCells = 10;

// Characters, not bytes, so accented names line up.
std::size_t textWidth(std::string_view text) {
  // UTF-8 continuation bytes have the form 10xxxxxx and are not counted: "ç" is the two bytes C3
  // A7, and only C3 counts, so its width is 1.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Fills up with spaces to `width` characters. A text that is already that wide comes back whole,
// neither cut nor followed by a space.
std::string padded(std::string_view text, std::size_t width) {
  std::string out(text);
  const std::size_t have = textWidth(text);
  if (have < width) out.append(width - have, ' ');
  return out;
}

std::string_view toneColour(Tone tone) {
  switch (tone) {
    case Tone::ToneNeutral:
      return "\x1b[90m";
    case Tone::ToneActive:
      return "\x1b[33m";
    case Tone::ToneGood:
      return "\x1b[32m";
    case Tone::ToneBad:
      return "\x1b[31m";
  }
  // Reached only by a value outside the four tones; styled() then adds neither a colour nor a
  // reset.
  return "";
}

class Screen {
 public:
  explicit Screen(const ScreenStyle& style) : style_(style) {}

  // `text` in the escape sequence's look, when the screen has colours.
  std::string styled(std::string_view text, std::string_view sequence) const {
    if (!style_.ansi || sequence.empty()) return std::string(text);
    return std::string(sequence) + std::string(text) + "\x1b[0m";
  }

  void line(std::string_view text = {}) {
    out_ += text;
    out_ += "\n";
  }

  void statusLines(const std::vector<Line>& lines) {
    for (const Line& row : lines) line("  " + padded(row.Name, kNameColumn) + styled(row.Status, toneColour(row.Tone)));
  }

  void indented(std::string_view text) {
    // Each pass writes the text up to the next line end. At the last one `end` is npos, for which
    // substr takes the rest, so an empty text still gives one line of two spaces.
    while (true) {
      const auto end = text.find('\n');
      line("  " + std::string(text.substr(0, end)));
      if (end == std::string_view::npos) return;
      text.remove_prefix(end + 1);
    }
  }

  void bar(const Bar& bar) {
    line(bar.Label);
    std::string cells(kBarCells, '-');
    if (!bar.Sweep) {
      // Adding 0.5 before the cut to int rounds to the nearest cell: 0.33 gives 13.2 + 0.5, so 13
      // cells. The clamp keeps fill_n inside the 40 cells when Frac lies outside 0 to 1.
      const int filled = std::clamp(static_cast<int>(bar.Frac * kBarCells + 0.5), 0, kBarCells);
      std::fill_n(cells.begin(), filled, '#');
    } else if (!style_.sweep) {
      // No phase to draw: a bar full of '~' cannot be taken for an empty one ('-') or a filled one
      // ('#').
      cells.assign(kBarCells, '~');
    } else {
      // The right edge runs from 0 to 50, ten past the bar, so the highlight slides in at the left
      // and out at the right. Phase 0.5 puts it at 25 and marks cells 15 to 24; the max and min
      // below cut off what lies outside the bar.
      const int right = static_cast<int>((kBarCells + kSweepCells) * *style_.sweep);
      for (int i = std::max(right - kSweepCells, 0); i < std::min(right, kBarCells); ++i) {
        cells[static_cast<std::size_t>(i)] = '=';
      }
    }
    line("  [" + styled(cells, toneColour(bar.Tone)) + "]");
  }

  std::string button(const Button& button) const {
    // A live key hint reads in capitals, as the window draws it.
    std::string hint = button.Hint;
    if (button.Enabled) {
      // Only a to z are shifted. The bytes of accented characters pass unchanged, so the UTF-8
      // stays valid.
      std::transform(hint.begin(), hint.end(), hint.begin(),
                     [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    }
    const std::string text = hint.empty() ? button.Label : button.Label + " " + hint;
    if (button.Enabled) return styled("[" + text + "]", "\x1b[1m");
    return styled("(" + text + ")", "\x1b[2m");
  }

  void newsRow(const NewsRow& row) {
    std::string text = "  " + styled("[" + row.Tag + "]", toneColour(row.Tone)) + " " + row.Title;
    if (!row.Date.empty()) text += " (" + row.Date + ")";
    line(text);
  }

  std::string buttons(const View& view) const {
    std::string text;
    // Pointers, so that no button is copied; their order here is the order on the line.
    for (const Button* one :
         {&view.Primary, &view.Repair, &view.Options, &view.Site, &view.Ranking, &view.UpdateAPK, &view.Quit}) {
      if (!text.empty()) text += " ";
      text += button(*one);
    }
    return text;
  }

  // The exchange leaves out_ empty, which lets ChangePrinter::next reuse one Screen for item after
  // item.
  std::string take() { return std::exchange(out_, {}); }

 private:
  // A reference: the style has to outlive the Screen.
  const ScreenStyle& style_;
  std::string out_;
};

}  // namespace

std::string renderView(const View& view, std::string_view title, const ScreenStyle& style) {
  Screen screen(style);
  screen.line(std::string(title) + " · " + screen.styled(view.ServerPill, toneColour(view.ServerTone)));
  screen.line();
  // Bold and the tone's colour are joined into one sequence, so the single reset in styled() ends
  // both.
  screen.line(screen.styled(view.Headline, std::string("\x1b[1m") + std::string(toneColour(view.HeadTone))));
  screen.indented(view.Message);
  screen.line();
  screen.line("Etapas");
  screen.statusLines(view.Steps);
  screen.line("Serviços");
  screen.statusLines(view.Services);
  if (!view.ServicesNote.empty()) screen.indented(view.ServicesNote);
  screen.line(view.NewsTitle);
  for (const NewsRow& row : view.NewsRows) screen.newsRow(row);
  if (view.NewsRows.empty()) screen.indented(view.NewsBody);
  screen.line();
  screen.bar(view.StepBar);
  screen.bar(view.TotalBar);
  screen.line();
  screen.line(screen.buttons(view));
  return screen.take();
}

// Builds every item's text afresh, compares it with the text last printed under the same key, and
// prints those that differ, in the order they are listed here.
std::string ChangePrinter::next(const View& view, std::string_view title, std::chrono::steady_clock::time_point now) {
  struct Item {
    std::string key;
    std::string text;  // printed with a line end; empty: nothing to print
    bool progress = false;
  };
  // The default style has no colours, so the texts hold no escape sequences and a change of tone
  // alone is not a change.
  const ScreenStyle plain;
  Screen screen(plain);
  const auto block = [&screen](auto fill) {
    fill();
    return screen.take();
  };
  std::vector<Item> items;
  items.push_back({"title", std::string(title) + " · " + view.ServerPill + "\n"});
  // Kept apart from the list as well, because its change is asked for separately below to decide
  // about the message.
  const Item headline{"headline", view.Headline + "\n"};
  items.push_back(headline);
  items.push_back({"message", view.Message.empty() ? "" : block([&] { screen.indented(view.Message); }), true});
  for (const Line& step : view.Steps) {
    // With the name in the key, a step is compared with its own last text, wherever it stands in
    // the list.
    items.push_back({"step " + step.Name, "Etapa " + step.Name + ": " + step.Status + "\n"});
  }
  for (const Line& service : view.Services) {
    items.push_back({"service " + service.Name, "Serviço " + service.Name + ": " + service.Status + "\n"});
  }
  items.push_back({"services note", view.ServicesNote.empty() ? "" : "Serviços: " + view.ServicesNote + "\n"});
  // The news is one item: a change in one row prints the whole block again.
  items.push_back({"news", block([&] {
                     screen.line(view.NewsTitle);
                     for (const NewsRow& row : view.NewsRows) screen.newsRow(row);
                     if (view.NewsRows.empty()) screen.indented(view.NewsBody);
                   })});
  items.push_back({"step bar", view.StepBar.Label + "\n", true});
  items.push_back({"total bar", view.TotalBar.Label + "\n", true});
  items.push_back({"buttons", screen.buttons(view) + "\n"});

  // An item not seen before counts only if it has text. One that becomes empty also counts: it
  // prints nothing, but is stored, so the same text is printed again if it comes back.
  const auto changed = [this](const Item& item) {
    const auto found = shown_.find(item.key);
    return found == shown_.end() ? !item.text.empty() : found->second != item.text;
  };
  // These three answers are taken before the loop, since the loop updates shown_ and lastProgress_
  // and would change them halfway through.
  const bool stateChanged =
      std::ranges::any_of(items, [&](const Item& item) { return !item.progress && changed(item); });
  const bool headlineChanged = changed(headline);
  const bool progressDue = stateChanged || !lastProgress_ || now - *lastProgress_ >= progressEvery_;
  std::string out;
  for (const Item& item : items) {
    // A new headline takes its message along, even an unchanged one, so the two read together.
    const bool forced = item.key == "message" && headlineChanged;
    // A progress item held back is not stored, so it still differs at the next call. With an
    // interval of 5 s and the last progress at 0 s, a bar that moves at 3 s waits, and a call at 5
    // s prints the label it has by then.
    if (!forced && (!changed(item) || (item.progress && !progressDue))) continue;
    out += item.text;
    shown_[item.key] = item.text;
    if (item.progress) lastProgress_ = now;
  }
  return out;
}

std::vector<int> terminalKeys(std::string_view bytes) {
  constexpr char kEsc = '\x1b';
  constexpr char kCtrlC = '\x03';
  std::vector<int> keys;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    // An ESC that ends the input, or has another byte after it, is the Esc key itself and falls
    // through to the tests below.
    if (c == kEsc && i + 1 < bytes.size() && (bytes[i + 1] == '[' || bytes[i + 1] == 'O')) {
      // A key's sequence: ESC, '[' or 'O', parameters, and a final byte from '@' to '~'.
      i += 2;
      while (i < bytes.size() && (bytes[i] < '@' || bytes[i] > '~')) ++i;
      // i rests on the final byte and the loop's ++i steps past it. In ESC [ 1 5 ~ the digits lie
      // below '@', so the scan stops at '~' and none of the bytes is read as a key.
      continue;
    }
    if (c == '\r' || c == '\n') {
      keys.push_back(KeyEnter);
    } else if (c == ' ') {
      // q has to be tested before the letter ranges, which would otherwise turn it into the code
      // of Q.
      keys.push_back(KeySpace);
    } else if (c == kEsc || c == 'q' || c == 'Q') {
      keys.push_back(KeyEsc);
    } else if (c == kCtrlC) {
      keys.push_back(KeyClose);
    } else if (c >= 'a' && c <= 'z') {
      keys.push_back(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      keys.push_back(c);
    }
  }
  return keys;
}

std::optional<int> lineKey(std::string_view line) {
  const std::string word = base::toLowerAscii(base::trimSpace(line));
  if (word.empty() || word == "enter") return KeyEnter;
  if (word == "space") return KeySpace;
  if (word == "esc" || word == "q") return KeyEsc;
  // The length is checked first, so "ro" is no key although it occurs in the list. "o" gives 'o' -
  // 'a' + 'A', which is 79, the code of O.
  if (word.size() == 1 && std::string_view("rosku").find(word[0]) != std::string_view::npos) {
    return word[0] - 'a' + 'A';
  }
  return std::nullopt;
}

}  // namespace launcherui
