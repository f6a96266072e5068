#include "launcherui/paint_layout.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "winui/geometry.h"

namespace launcherui {
namespace {

using winui::Font;
using winui::Rect;

// A stand-in for the canvas: characters are half the size wide, bold ones half a pixel more.
int fakeWidth(std::string_view text, const Font& font) {
  int characters = 0;
  for (std::size_t i = 0; i < text.size(); ++characters) {
    const std::size_t length = base::decodeRune(text.substr(i)).length;
    i += length == 0 ? 1 : length;
  }
  return characters * (font.Size + (font.Bold ? 1 : 0)) / 2;
}
const MeasureText measure = fakeWidth;

// The window draws a layout rectangle with each edge rounded to the device and maps a device pixel
// of the mouse back to the layout: at every scale it takes, the two agree for every edge position
// (at 125 % an edge at 4k + 1 rounds down, at 175 % one at 4k + 3), also left of and above the
// client area, where a captured mouse goes.
TEST(Scaling, APixelIsHitInTheRectangleDrawnOverIt) {
  for (const double scale : {1.0, 1.25, 1.5, 1.75, 2.0, 2.25, 2.5, 2.75, 3.0}) {
    for (int edge = -8; edge < 8; ++edge) {
      for (int width = 1; width <= 4; ++width) {
        const Rect layout{edge, edge, width, width};
        const Rect drawn = winui::Scaled(layout, scale);
        for (int pixel = drawn.X - 2; pixel <= drawn.X + drawn.W + 1; ++pixel) {
          const int back = winui::Unscaled(pixel, scale);
          EXPECT_EQ(layout.Contains(back, back), drawn.Contains(pixel, pixel))
              << "scale " << scale << ", rectangle from " << edge << " wide " << width << ", pixel " << pixel;
        }
      }
    }
  }
}

TEST(PaintLayout, Ellipsize) {
  const Font font{.Face = {}, .Size = 10, .Bold = false};  // 5 pixels a character
  struct Case {
    std::string text;
    int maxWidth;
    std::string want;
  };
  const Case cases[] = {
      {"Torneio", 35, "Torneio"},
      {"Torneio", 34, "Torne…"},
      {"Torneio de sábado", 55, "Torneio de…"},
      {"Torneio de sábado", 45, "Torneio…"},  // "Torneio d…" is too wide; the blank before it goes
      {"Ação à noite", 25, "Ação…"},          // whole characters, never half of "ç"
      {"Golfe", 4, "…"},
      {"", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ellipsize(c.text, font, c.maxWidth, measure), c.want) << c.text;
}

TEST(PaintLayout, HeadlineShrinksFrom21To14) {
  struct Case {
    int characters;
    FittedSize want;
  };
  const Case cases[] = {
      {38, {21, true}},   // 418 pixels at 21
      {39, {20, true}},   // 429 at 21, 409 at 20
      {47, {17, true}},   // 423 at 17
      {56, {14, true}},   // 448 at 15, 420 at 14
      {57, {14, false}},  // 427 at 14: drawn cut, and reported
  };
  for (const Case& c : cases) {
    const FittedSize got = headlineSize(std::string(static_cast<std::size_t>(c.characters), 'x'), measure);
    EXPECT_EQ(got.size, c.want.size) << c.characters;
    EXPECT_EQ(got.fits, c.want.fits) << c.characters;
  }
}

std::vector<Line> steps(std::vector<std::string> names) {
  std::vector<Line> lines;
  for (std::string& name : names) lines.push_back({std::move(name), "", Tone::ToneNeutral});
  return lines;
}

TEST(PaintLayout, ChipsChooseTheLargestSizeThatFits) {
  struct Case {
    std::vector<std::string> names;
    int size;
    std::size_t drawn;
  };
  // The sum of (name width + 31) less 5 must be at most 424; bold names are 6.5, 6, 5.5 and 5
  // pixels a character at sizes 12 to 9.
  const std::string twelve(12, 'n');
  const std::string thirteen(13, 'n');
  const Case cases[] = {
      {{"Configuração", "Rede", "Servidor", "Arquivos"}, 12, 4},
      {{twelve, twelve, twelve, twelve}, 11, 4},
      {{thirteen, thirteen, thirteen, thirteen}, 10, 4},
      {{std::string(30, 'a'), std::string(30, 'b'), std::string(30, 'c')}, 9, 2},
  };
  for (const Case& c : cases) {
    const ChipRow row = layoutChips(steps(c.names), measure);
    EXPECT_EQ(row.size, c.size) << c.names[0];
    EXPECT_EQ(row.chips.size(), c.drawn) << c.names[0];
    EXPECT_EQ(row.firstLeftOut.has_value(), c.drawn < c.names.size()) << c.names[0];
  }

  const ChipRow row = layoutChips(steps({"Rede", "Servidor"}), measure);  // 26 and 52 pixels at 12
  ASSERT_EQ(row.chips.size(), 2u);
  EXPECT_EQ(row.chips[0].pill, (Rect{178, 468, 52, 22}));
  EXPECT_EQ(row.chips[0].dot, (Rect{186, 475, 8, 8}));
  EXPECT_EQ(row.chips[0].name, (Rect{197, 468, 30, 22}));
  EXPECT_EQ(row.chips[1].pill, (Rect{235, 468, 78, 22}));

  // "c" would fit after the first chip, but nothing after the first one left out is drawn.
  const ChipRow cut = layoutChips(steps({std::string(30, 'a'), std::string(60, 'b'), "c"}), measure);
  EXPECT_EQ(cut.firstLeftOut, 1u);
  EXPECT_EQ(cut.chips.size(), 1u);
}

TEST(PaintLayout, SweepHighlightEntersGrowsAndLeaves) {
  const Rect bar{178, 518, 424, 16};
  // d = trunc(525 × s); the phases sit in the middle of each step.
  const auto at = [&](int d) { return sweepHighlight(bar, (d + 0.5) / 525); };
  EXPECT_FALSE(sweepHighlight(bar, 0));
  EXPECT_FALSE(at(11)) << "11 pixels wide: below the bar's inner height";
  EXPECT_EQ(at(12), (Rect{180, 520, 12, 12}));
  EXPECT_EQ(at(105), (Rect{180, 520, 105, 12}));
  EXPECT_EQ(at(300), (Rect{375, 520, 105, 12}));
  EXPECT_EQ(at(513), (Rect{588, 520, 12, 12}));
  EXPECT_FALSE(at(514));
  EXPECT_FALSE(at(524));
}

TEST(PaintLayout, BarValueTexts) {
  const std::pair<std::string, std::string> steps[] = {
      {"Etapa atual", ""},
      {"Etapa atual: ", ""},
      {"Etapa atual: falhou", "falhou"},
      {"Baixando Kelvaran.exe (3 de 10)", "Baixando Kelvaran.exe (3 de 10)"},
      {"Etapa atualizada", "izada"},
  };
  for (const auto& [label, want] : steps) EXPECT_EQ(stepBarValue(label), want) << label;

  const std::pair<double, std::string> totals[] = {{0, "0%"}, {0.6, "60%"}, {1, "100%"}, {0.004, "0%"}, {0.005, "1%"}};
  for (const auto& [frac, want] : totals) EXPECT_EQ(totalBarValue(frac), want) << frac;
}

TEST(PaintLayout, SweepPhaseRepeatsEvery1600ms) {
  const auto at = [](long long ms) {
    return sweepPhase(std::chrono::system_clock::time_point(std::chrono::milliseconds(ms)));
  };
  EXPECT_DOUBLE_EQ(at(0), 0);
  EXPECT_DOUBLE_EQ(at(400), 0.25);
  EXPECT_DOUBLE_EQ(at(1600 * 1000 + 1200), 0.75);
  EXPECT_LT(at(1599), 1);
}

TEST(PaintLayout, ButtonTexts) {
  struct Case {
    const char* what;
    Rect button;
    Button view;
    int size;
    ButtonText want;
  };
  const Rect primary{616, 380, 170, 120};
  const Rect quit{616, 512, 170, 64};
  const Rect options{14, 380, 150, 52};
  const Rect site{450, 296, 100, 44};
  const Case cases[] = {
      {"play with its key",
       primary,
       {"Jogar", "enter", true, Action::ActionPlay},
       36,
       {{36, true}, {622, 413, 158, 40}, "ENTER", 14, {622, 453, 158, 18}}},
      {"a disabled hint as written",
       primary,
       {"Jogar", "aguarde", false, Action::ActionNone},
       36,
       {{36, true}, {622, 413, 158, 40}, "aguarde", 14, {622, 453, 158, 18}}},
      {"quit",
       quit,
       {"Sair", "esc", true, Action::ActionQuit},
       24,
       {{24, true}, {622, 525, 158, 28}, "ESC", 10, {622, 553, 158, 14}}},
      {"options",
       options,
       {"Opções", "o", true, Action::ActionOptions},
       17,
       {{17, true}, {20, 390, 138, 21}, "O", 10, {20, 411, 138, 14}}},
      {"a card button",
       site,
       {"Site", "s", true, Action::ActionSite},
       15,
       {{15, true}, {456, 303, 88, 19}, "S", 10, {456, 322, 88, 14}}},
      {"no hint: the label alone in the whole button",
       site,
       {"Site", "", true, Action::ActionSite},
       15,
       {{15, true}, site, "", 0, {}}},
      {"too low for a hint",
       {0, 0, 100, 37},
       {"Site", "s", true, Action::ActionSite},
       15,
       {{15, true}, {0, 0, 100, 37}, "", 0, {}}},
      {"a label that shrinks",
       site,
       {"Atualizar APK", "", true, Action::ActionUpdateAPK},
       15,
       {{12, true}, site, "", 0, {}}},  // 104, 97 and 91 pixels at 15 to 13; 84 at 12
      {"a shrunk label takes its hint down with it",
       primary,
       {"Tentar de novo", "enter", true, Action::ActionRetry},
       36,
       {{21, true}, {622, 422, 158, 25}, "ENTER", 10, {622, 447, 158, 14}}},  // 161 pixels at 22, 154 at 21
      {"a shrunk label leaves room for the hint",
       {0, 0, 100, 37},
       {"Atualizar APK", "u", true, Action::ActionUpdateAPK},
       15,
       {{12, true}, {6, 5, 88, 16}, "U", 10, {6, 21, 88, 14}}},
      {"a label that never fits stops at 11",
       site,
       {std::string(20, 'x'), "", true, Action::ActionNone},
       15,
       {{11, false}, site, "", 0, {}}},
  };
  for (const Case& c : cases) {
    const ButtonText got = layoutButtonText(c.button, c.view, c.size, measure);
    EXPECT_EQ(got.label.size, c.want.label.size) << c.what;
    EXPECT_EQ(got.label.fits, c.want.label.fits) << c.what;
    EXPECT_EQ(got.labelRect, c.want.labelRect) << c.what;
    EXPECT_EQ(got.hint, c.want.hint) << c.what;
    EXPECT_EQ(got.hintSize, c.want.hintSize) << c.what;
    EXPECT_EQ(got.hintRect, c.want.hintRect) << c.what;
  }
}

}  // namespace
}  // namespace launcherui
