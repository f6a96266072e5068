/*
 * Draws the launcher's main window from a View at fixed coordinates and creates the toolkit
 * buttons that sit on it. MainPainting::paint works from back to front, with title bar, banner,
 * logo and card before the controls, texts, chips and bars, so a later call covers an earlier one.
 * Text of varying length is measured on the same canvas it is drawn on, then shrunk, cut or
 * reported through logUnfit. The banner bitmap and the set of reported texts are the state this
 * code changes between paints.
 */
#include "launcherui/paint.h"

#include <utility>

#include "base/format.h"
#include "launcherui/art.h"
#include "launcherui/paint_layout.h"

namespace launcherui {

namespace {

using winui::Canvas;
using winui::Color;
using winui::Font;
using winui::Rect;

constexpr Color kNavy{18, 58, 102};          // dark text on light faces
constexpr Color kPale{207, 224, 242};        // secondary text on the background
constexpr Color kInk{16, 35, 58};            // news text
constexpr Color kMuted{77, 94, 114};         // dates, news body before the configuration
constexpr Color kTrack{11, 42, 80};          // bar tracks
constexpr Color kChip{15, 51, 96};           // step chips
constexpr Color kFooterFill{238, 243, 251};  // card footer
constexpr Color kDivider{217, 228, 245};     // card divider
constexpr Color kTagOrange{232, 106, 18};
constexpr Color kTotalBar{242, 154, 31};
constexpr Color kNewsHeading{31, 95, 192};

constexpr Rect kBanner{10, 34, 780, 330};
constexpr Rect kCard{438, 46, 340, 306};
// Footer and card end on the same line: 284 + 68 and 46 + 306 are both 352. The link buttons of
// makeMainButtons, from 296 to 340, lie inside the footer, so these numbers must move together.
constexpr Rect kFooter{438, 284, 340, 68};
constexpr Rect kRepairNote{14, 504, 150, 60};
constexpr Rect kHeadline{178, 378, 424, 28};
constexpr Rect kMessage{178, 408, 424, 54};
constexpr Rect kStepCaption{178, 500, 424, 16};
constexpr Rect kStepBar{178, 518, 424, 16};
constexpr Rect kTotalCaption{178, 542, 424, 16};
constexpr Rect kTotalBarRect{178, 560, 424, 16};

// The returned function holds the canvas by reference, so it must not outlive the canvas; callers
// here use it within one paint.
MeasureText measureOn(Canvas& canvas) {
  return [&canvas](std::string_view text, const Font& font) { return canvas.Measure(text, font, 0).W; };
}

}  // namespace

winui::Button makeButton(Rect rect, const winui::ButtonStyle& style, std::function<void()> onClick) {
  winui::Button b;
  b.Rect = rect;
  b.Style = style;
  b.OnClick = std::move(onClick);
  return b;
}

// Has to run before a changed View is painted: paintButton takes its text colour from the toolkit
// button's Disabled, not from the View's Enabled.
void MainButtons::enableFrom(const View& view) {
  const std::pair<winui::Button*, const Button*> pairs[] = {
      {&primary, &view.Primary}, {&repair, &view.Repair}, {&options, &view.Options}, {&site, &view.Site},
      {&ranking, &view.Ranking}, {&apk, &view.UpdateAPK}, {&quit, &view.Quit}};
  for (const auto& [toolkit, shown] : pairs) toolkit->Disabled = !shown->Enabled;
}

// The primary and APK buttons look up their action at the moment of the click, because BuildView
// changes it: Primary is ActionPlay at first and ActionRetry after a failure. They hold `view` by
// reference, so the caller must keep that one View object alive and update it in place. The other
// buttons have a fixed action, copied into their handler.
MainButtons makeMainButtons(const View& view, std::function<void(Action)> act) {
  const auto doing = [act](Action action) { return [act, action] { act(action); }; };
  return MainButtons{
      .primary = makeButton({616, 380, 170, 120}, kPlayStyle, [&view, act] { act(view.Primary.Action); }),
      .repair = makeButton({14, 442, 150, 52}, kLightStyle, doing(Action::ActionRepair)),
      .options = makeButton({14, 380, 150, 52}, kLightStyle, doing(Action::ActionOptions)),
      .site = makeButton({450, 296, 100, 44}, kLinkStyle, doing(Action::ActionSite)),
      .ranking = makeButton({558, 296, 100, 44}, kLinkStyle, doing(Action::ActionRanking)),
      .apk = makeButton({666, 296, 100, 44}, kApkStyle, [&view, act] { act(view.UpdateAPK.Action); }),
      .quit = makeButton({616, 512, 170, 64}, kQuitStyle, doing(Action::ActionQuit)),
  };
}

// An empty log function is replaced by one that does nothing, so logUnfit can call log_ without a
// check.
MainPainting::MainPainting(base::LogFunc log, bool hasBridge)
    : log_(log ? std::move(log) : [](std::string_view) {}), hasBridge_(hasBridge) {}

const winui::Bitmap& MainPainting::banner(const Canvas& canvas) {
  const Rect place = canvas.Pixels(kBanner);
  // The size is compared in device pixels, so the picture is drawn anew only when the canvas maps
  // kBanner to another size. The returned reference is to the cached member, which such a redraw
  // replaces.
  if (banner_.W != place.W || banner_.H != place.H) {
    const Picture art = Banner(place.W, place.H);
    banner_ = winui::NewBitmap({.W = art.W, .H = art.H, .Stride = art.W * 4, .Pix = art.Pix});
  }
  return banner_;
}

void MainPainting::paint(Canvas& canvas, const View& view, MainButtons& buttons, double sweep) {
  const MeasureText measure = measureOn(canvas);
  paintTitleBar(canvas, view);
  canvas.Image(&banner(canvas), kBanner);
  paintLogo(canvas);
  paintCard(canvas, view, buttons);
  paintButton(canvas, buttons.options, view.Options, 17);
  paintButton(canvas, buttons.repair, view.Repair, 17);
  canvas.TextFit("Reparar confere cada arquivo do jogo e baixa o que estiver errado.", kRepairNote, 10, regular(13),
                 kPale);

  const FittedSize headline = headlineSize(view.Headline, measure);
  // A headline that does not fit is still drawn, at the size headlineSize returned; the log entry
  // is the only difference.
  if (!headline.fits) logUnfit(view.Headline);
  canvas.Text(view.Headline, kHeadline, winui::AlignLeft, bold(headline.size),
              toneColor(view.HeadTone, ToneUse::Headline));
  if (!canvas.TextFit(view.Message, kMessage, 10, regular(15), kSoft)) logUnfit(view.Message);

  paintChips(canvas, view.Steps);
  paintBar(canvas, "ETAPA ATUAL", stepBarValue(view.StepBar.Label), toneColor(view.StepBar.Tone, ToneUse::Bar),
           view.StepBar, kStepCaption, kStepBar, sweep);
  // BuildView gives the total bar ToneGood unless the launcher has failed. Only the failure tone
  // takes its colour from toneColor; any other is drawn in kTotalBar.
  const Color total = view.TotalBar.Tone == Tone::ToneBad ? toneColor(Tone::ToneBad, ToneUse::Bar) : kTotalBar;
  paintBar(canvas, "PROGRESSO GERAL", totalBarValue(view.TotalBar.Frac), total, view.TotalBar, kTotalCaption,
           kTotalBarRect, sweep);

  paintButton(canvas, buttons.primary, view.Primary, 36);
  paintButton(canvas, buttons.quit, view.Quit, 24);
}

void MainPainting::paintTitleBar(Canvas& canvas, const View& view) {
  canvas.RoundRect({14, 7, 20, 20}, 20, kWhite, kWhite);
  // Only the first pair names its type. The bare braces after it take no part in the deduction and
  // convert to that type.
  for (const auto& [x, y] : {std::pair{20, 14}, {25, 13}, {22, 18}, {26, 17}}) {
    canvas.RoundRect({x, y, 3, 3}, 3, kBackground, kBackground);
  }
  const std::string_view name = "Tavuro Brisal";
  // The measured width places the next word: with w = 100 the name's box runs from 42 to 146 and
  // "Launcher" starts at 152.
  const int w = canvas.Measure(name, bold(17), 0).W;
  canvas.Text(name, {42, 0, w + 4, 34}, winui::AlignLeft, bold(17), kWhite);
  canvas.Text("Launcher", {w + 52, 0, 120, 34}, winui::AlignLeft, regular(13), kPale);

  if (view.ServerPill.empty()) return;
  // The pill's right edge stays at 786 and it grows to the left with its text. With p = 90 it
  // spans 662 to 786, the dot 672 to 680 and the text box 686 to 780.
  const int p = canvas.Measure(view.ServerPill, bold(12), 0).W;
  canvas.RoundRect({752 - p, 7, p + 34, 20}, 20, kWhite, kWhite);
  const Color dot = toneColor(view.ServerTone, ToneUse::ServerDot);
  canvas.RoundRect({762 - p, 13, 8, 8}, 8, dot, dot);
  canvas.Text(view.ServerPill, {776 - p, 7, p + 4, 20}, winui::AlignLeft, bold(12), kNavy);
}

void MainPainting::paintLogo(Canvas& canvas) {
  // A dark outline made of six offset copies, then the white word over it.
  constexpr std::pair<int, int> outline[] = {{0, 3}, {0, -2}, {3, 0}, {-3, 0}, {2, 2}, {-2, 2}};
  const auto logo = [&](int dx, int dy, Color color) {
    canvas.Text("Tavuro", {kBanner.X + 24 + dx, kBanner.Y + 140 + dy, 320, 64}, winui::AlignLeft, bold(58), color);
  };
  for (const auto& [dx, dy] : outline) logo(dx, dy, kBackground);
  logo(0, 0, kWhite);

  canvas.RoundRect({kBanner.X + 26, kBanner.Y + 206, 96, 28}, 8, kTagOrange, kTagOrange);
  canvas.Text("Brisal", {kBanner.X + 26, kBanner.Y + 206, 96, 28}, winui::AlignCenter, bold(20), kWhite);
  // The line starts at 34 and is 390 wide, so it ends at 424, short of the card's left edge at
  // 438.
  canvas.Text("Faça pausas: jogar por muito tempo cansa a vista.",
              {kBanner.X + 24, kBanner.Y + kBanner.H - 30, 390, 30}, winui::AlignLeft, bold(13), kWhite);
}

void MainPainting::paintCard(Canvas& canvas, const View& view, MainButtons& buttons) {
  canvas.RoundRect(kCard, 10, kWhite, kWhite);
  canvas.RoundRect(kFooter, 10, kFooterFill, kFooterFill);
  canvas.Fill({kFooter.X, kFooter.Y, kFooter.W, 12}, kFooterFill);  // square upper corners

  canvas.Text("Bem-vindo de volta, golfista!", {kCard.X + 16, kCard.Y + 10, kCard.W - 32, 26}, winui::AlignLeft,
              bold(18), kNavy);
  canvas.Text("AVISOS", {kCard.X + 16, kCard.Y + 40, 60, 16}, winui::AlignLeft, bold(12), kNewsHeading);
  const int a = canvas.Measure("AVISOS", bold(12), 0).W;
  // The rule fills what the heading leaves free, up to 16 from the card's edge: with a = 40 it
  // runs from 502 to 762.
  canvas.Fill({kCard.X + a + 24, kCard.Y + 47, kCard.W - a - 40, 2}, kDivider);

  int y = kCard.Y + 64;
  // The body box starts at 110 and is 166 high, so it ends at 276, 8 above the footer. With no
  // rows, the loop below draws nothing over it.
  if (view.NewsRows.empty()) {
    canvas.TextFit(view.NewsBody, {kCard.X + 16, y, kCard.W - 32, kFooter.Y - kCard.Y - 72}, 10, regular(14),
                   view.NewsLoaded ? kInk : kMuted);
  }
  const MeasureText measure = measureOn(canvas);
  // Each row takes 26, so the four rows BuildView allows end at 214, above the footer at 284. The
  // loop sets no limit of its own.
  for (const NewsRow& row : view.NewsRows) {
    const Color tag = toneColor(row.Tone, ToneUse::NewsTag);
    canvas.RoundRect({kCard.X + 16, y + 2, 52, 16}, 4, tag, tag);
    canvas.Text(row.Tag, {kCard.X + 16, y + 2, 52, 16}, winui::AlignCenter, bold(10), kWhite);
    int d = 0;
    if (!row.Date.empty()) {
      d = canvas.Measure(row.Date, regular(13), 0).W;
      canvas.Text(row.Date, {kCard.X + kCard.W - d - 16, y, d, 20}, winui::AlignRight, regular(13), kMuted);
    }
    // Leaves 8 between title and date: with d = 40 the title gets 200, from 514 to 714, and the
    // date starts at 722. Without a date d stays 0 and the title gets 240.
    const int titleWidth = kCard.W - d - 100;
    canvas.Text(ellipsize(row.Title, bold(13), titleWidth, measure), {kCard.X + 76, y, titleWidth, 20},
                winui::AlignLeft, bold(13), kInk);
    y += 26;
  }

  paintButton(canvas, buttons.site, view.Site, 15);
  paintButton(canvas, buttons.ranking, view.Ranking, 15);
  if (view.UpdateAPK.Enabled) {
    paintButton(canvas, buttons.apk, view.UpdateAPK, 15);
  } else {
    // Without an update the View's own label and hint for this button are not used; the wording
    // here depends on whether there is a bridge.
    Button idle;
    idle.Label = hasBridge_ ? "APK em dia" : "APK";
    if (!hasBridge_) idle.Hint = "só Android";
    paintButton(canvas, buttons.apk, idle, 15);
  }
}

void MainPainting::paintChips(Canvas& canvas, const std::vector<Line>& lines) {
  // Each chip's `line` and firstLeftOut are indexes into this same vector. Only the name and a dot
  // in the line's tone are drawn, not its status word.
  const ChipRow row = layoutChips(lines, measureOn(canvas));
  for (const Chip& chip : row.chips) {
    const Line& line = lines[chip.line];
    canvas.RoundRect(chip.pill, 22, kChip, kChip);
    const Color dot = toneColor(line.Tone, ToneUse::ChipDot);
    canvas.RoundRect(chip.dot, 8, dot, dot);
    canvas.Text(line.Name, chip.name, winui::AlignLeft, bold(row.size), kWhite);
  }
  if (row.firstLeftOut) logUnfit(lines[*row.firstLeftOut].Name);
}

void MainPainting::paintBar(Canvas& canvas, std::string_view caption, std::string_view value, Color color,
                            const Bar& bar, Rect captionRect, Rect barRect, double sweep) {
  canvas.Text(caption, captionRect, winui::AlignLeft, bold(11), kWhite);
  const int c = canvas.Measure(caption, bold(11), 0).W;
  // The value gets the room right of the caption: with c = 80 it spans 270 to 602, and a longer
  // text is cut by ellipsize.
  const Rect valueRect{captionRect.X + c + 12, captionRect.Y, captionRect.W - c - 12, captionRect.H};
  canvas.Text(ellipsize(value, bold(12), valueRect.W, measureOn(canvas)), valueRect, winui::AlignRight, bold(12),
              kSoft);
  if (!bar.Sweep) {
    canvas.Progress(barRect, bar.Frac, kTrack, color, kTrack);
    return;
  }
  canvas.RoundRect(barRect, barRect.H / 2, kTrack, kTrack);
  // Without a highlight for this `sweep`, only the empty track shows.
  if (const std::optional<Rect> highlight = sweepHighlight(barRect, sweep)) {
    canvas.RoundRect(*highlight, highlight->H / 2, color, color);
  }
}

void MainPainting::paintButton(Canvas& canvas, winui::Button& button, const Button& view, int size) {
  // The toolkit button draws with an empty label, so it does not put text of its own under the
  // label and hint laid out below.
  button.Label.clear();
  button.Draw(canvas);
  const Color text = button.Disabled ? button.Style.TextDisabled : button.Style.Text;
  const ButtonText layout = layoutButtonText(button.Rect, view, size, measureOn(canvas));
  if (!layout.label.fits) logUnfit(view.Label);
  canvas.Text(view.Label, layout.labelRect, winui::AlignCenter, bold(layout.label.size), text);
  if (!layout.hint.empty()) {
    canvas.Text(layout.hint, layout.hintRect, winui::AlignCenter, bold(layout.hintSize), text);
  }
}

void MainPainting::logUnfit(const std::string& text) {
  // insert reports true only for a text not seen before, so repeated paints log the same text
  // once.
  if (unfit_.insert(text).second) log_(base::Sprintf("AVISO: texto não coube na tela: %q", text));
}

}  // namespace launcherui
