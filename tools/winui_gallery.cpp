// Shows every drawing operation of the window toolkit in one 800 × 600 window, with both embedded
// fonts, for a person to look at.
//
// winui_gallery [--screenshot FILE]: with --screenshot, saves the first frame as PNG and exits.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/format.h"
#include "screenshot.h"
#include "winui/bitmap.h"
#include "winui/button.h"
#include "winui/canvas.h"
#include "winui/fonts.h"
#include "winui/window.h"

namespace {

using winui::Canvas;
using winui::Color;
using winui::Font;
using winui::Rect;

// The palette is shared by all the paint methods: ink, muted and accent text goes on the light
// panels, while white and light text goes on the dark window ground and the dark progress panel.
const Color background = winui::RGB(23, 69, 122);
const Color card = winui::RGB(255, 255, 255);
const Color ink = winui::RGB(16, 35, 58);
const Color muted = winui::RGB(77, 94, 114);
const Color accent = winui::RGB(31, 95, 192);
const Color orange = winui::RGB(242, 154, 31);
const Color pale = winui::RGB(238, 243, 251);
const Color light = winui::RGB(207, 224, 242);
const Color track = winui::RGB(11, 42, 80);
const Color white = winui::RGB(255, 255, 255);

Font regular(int size) { return Font{"", size, false}; }
Font bold(int size) { return Font{"", size, true}; }

// A small sunset with a ball in it, 24 × 16 with a half-transparent corner, to be scaled.
winui::Bitmap makePicture() {
  const int w = 24;
  const int h = 16;
  // Four bytes per pixel, rows packed without padding, so the stride handed to NewBitmap is 4 * 24
  // = 96 bytes.
  std::vector<std::uint8_t> pix(static_cast<size_t>(4 * w * h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Runs from 0 on the top row to 1 on the bottom one; dividing by h - 1 rather than h lets
      // the last row reach exactly 1.
      const double t = y / double(h - 1);
      double r = 250 - 120 * t;
      double g = 170 - 60 * t;
      double b = 90 + 120 * t;
      if (y > 11) {  // the fairway
        r = 60;
        g = 150;
        b = 70;
      }
      const double dx = x - 16.5;
      const double dy = y - 9.5;
      // Tested after the fairway so that the ball covers it: the centre is at row 9.5 and the
      // radius just under 3, so the ball spans rows 7 to 12 and its lowest row overlaps the first
      // green one.
      if (dx * dx + dy * dy < 9) r = g = b = 245;  // the ball
      std::uint8_t a = 255;
      if (x < 4 && y < 4) a = 128;  // premultiplied: the colour is darkened by the caller
      const size_t at = 4 * static_cast<size_t>(y * w + x);
      // Colour is multiplied by alpha before it is stored. The top left pixel has red 250 and
      // alpha 128, so it is stored as 250 * 128 / 255 = 125; opaque pixels keep their value.
      pix[at] = static_cast<std::uint8_t>(r * a / 255);
      pix[at + 1] = static_cast<std::uint8_t>(g * a / 255);
      pix[at + 2] = static_cast<std::uint8_t>(b * a / 255);
      pix[at + 3] = a;
    }
  }
  return winui::NewBitmap(winui::RGBAImage{w, h, 4 * w, pix});
}

// Draws the frame as four one-pixel fills that lie inside r, hence the - 1 on the bottom and right
// edges. To frame something without covering it, pass a rectangle one pixel larger on each side,
// as paintText does.
void outline(Canvas& c, Rect r, Color color) {
  c.Fill(Rect{r.X, r.Y, r.W, 1}, color);
  c.Fill(Rect{r.X, r.Y + r.H - 1, r.W, 1}, color);
  c.Fill(Rect{r.X, r.Y, 1, r.H}, color);
  c.Fill(Rect{r.X + r.W - 1, r.Y, 1, r.H}, color);
}

void heading(Canvas& c, const char* text, int x, int y) {
  c.Text(text, Rect{x, y, 300, 20}, winui::AlignLeft, bold(12), accent);
}

winui::Button makeButton(Rect rect, std::string label, bool disabled, const winui::ButtonStyle& style) {
  winui::Button button;
  button.Rect = rect;
  button.Label = std::move(label);
  button.Disabled = disabled;
  button.Style = style;
  return button;
}

// Holds what must persist between paints: the bitmap and the state of the buttons. The paint
// methods keep nothing else, so every frame is laid out again from fixed coordinates in the 800 ×
// 600 window.
struct Gallery {
  winui::Bitmap picture = makePicture();
  std::vector<winui::Button> buttons;

  Gallery() {
    // Both styles are filled by position, so swapping two colours still compiles and only shows on
    // screen.
    winui::ButtonStyle play{orange,
                            winui::RGB(214, 128, 14),
                            winui::RGB(120, 140, 165),
                            winui::RGB(198, 118, 10),
                            white,
                            winui::RGB(215, 222, 232),
                            bold(16),
                            12};
    winui::ButtonStyle plain{white,    light, winui::RGB(120, 140, 165), accent, accent, winui::RGB(215, 222, 232),
                             bold(14), 12};
    buttons.push_back(makeButton(Rect{40, 500, 170, 44}, "Jogar", false, play));
    buttons.push_back(makeButton(Rect{226, 500, 170, 44}, "Reparar (pressionado)", false, plain));
    buttons.push_back(makeButton(Rect{412, 500, 170, 44}, "Indisponível", true, plain));
    buttons.push_back(makeButton(Rect{598, 500, 162, 44}, "Um rótulo longo demais para o botão", false, plain));
    // Feeds in a press at (230, 510), inside the second button's rectangle (x 226 to 396, y 500 to
    // 544), with no release after it, so the pressed look is there from the first frame. The
    // result is ignored because there is no window to repaint yet.
    buttons[1].Mouse({winui::MouseDown, 230, 510});
  }

  void paintText(Canvas& c) {
    c.RoundRect(Rect{20, 46, 370, 250}, 10, card, card);
    heading(c, "TEXTO", 36, 54);
    c.Text("Regular: Olá, golfista! Ação, pão e maçã", Rect{36, 74, 340, 22}, winui::AlignLeft, regular(15), ink);
    c.Text("Negrito: Olá, golfista! Ação, pão e maçã", Rect{36, 96, 340, 22}, winui::AlignLeft, bold(15), ink);
    int x = 36;
    for (int size : {10, 12, 14, 16, 18, 20, 24}) {
      const std::string label = base::Sprintf("Aa%d", size);
      // Measured with the same font it is drawn in, so that each sample starts where the previous
      // one ended: the box is 2 pixels wider than the text and x moves on by 8, leaving a gap of
      // 6.
      const winui::TextExtent extent = c.Measure(label, regular(size), 0);
      c.Text(label, Rect{x, 118, extent.W + 2, 30}, winui::AlignLeft, regular(size), ink);
      x += extent.W + 8;
    }
    const char* names[] = {"Esquerda", "Centro", "Direita"};
    for (int i = 0; i < 3; ++i) {
      const Rect box{36 + 116 * i, 152, 108, 24};
      c.Fill(box, pale);
      // The index doubles as the alignment, so the order of names has to match the TextAlign
      // values 0, 1 and 2.
      c.Text(names[i], box, static_cast<winui::TextAlign>(i), regular(13), ink);
    }
    const Rect cut{36, 182, 340, 22};
    c.Fill(cut, pale);
    c.Text("Uma linha longa demais para a caixa termina em reticências, sem quebrar", cut, winui::AlignLeft,
           regular(14), ink);
    const Rect wrap{36, 208, 340, 52};
    c.Fill(wrap, pale);
    c.Text("Com AlignWrap o texto quebra entre as palavras e continua na linha de baixo, alinhado ao topo.", wrap,
           winui::AlignWrap, regular(14), ink);
    const std::string measured = "Medida & largura";
    const winui::TextExtent extent = c.Measure(measured, bold(16), 0);
    c.Text(measured, Rect{36, 266, extent.W, extent.H}, winui::AlignLeft, bold(16), ink);
    // One pixel larger on each side than the measured box, so the frame touches the text's extent
    // without covering it; a wrong measurement shows as text crossing the frame or falling short
    // of it.
    outline(c, Rect{35, 265, extent.W + 2, extent.H + 2}, orange);
    c.Text(base::Sprintf("%d × %d px", extent.W, extent.H), Rect{44 + extent.W, 266, 150, extent.H}, winui::AlignLeft,
           regular(13), muted);
  }

  void paintFitAndImages(Canvas& c) {
    c.RoundRect(Rect{410, 46, 370, 250}, 10, card, card);
    heading(c, "TEXTFIT", 426, 54);
    const Rect roomy{426, 76, 160, 64};
    const Rect tight{600, 76, 164, 30};
    c.Fill(roomy, pale);
    c.Fill(tight, pale);
    // The two calls differ in text and box but share the font and the limit of 10. Their results
    // are kept for the captions below, so the returned answer can be compared with what was drawn.
    const bool fits = c.TextFit("Este texto encolhe até caber na caixa.", roomy, 10, regular(22), ink);
    const bool squeezed =
        c.TextFit("Este não cabe nem no menor tamanho permitido, então transborda.", tight, 10, regular(22), ink);
    c.Text(fits ? "cabe: sim" : "cabe: não", Rect{426, 142, 160, 18}, winui::AlignLeft, regular(12), muted);
    c.Text(squeezed ? "cabe: sim" : "cabe: não", Rect{600, 142, 160, 18}, winui::AlignLeft, regular(12), muted);

    heading(c, "IMAGEM", 426, 164);
    c.Image(&picture, Rect{426, 190, picture.W, picture.H});
    c.Image(&picture, Rect{462, 190, 96, 64});
    // The source is 24 × 16, so this stretches it 8 times across and 6 times down, while the one
    // before keeps its proportions at 4 times both ways.
    c.Image(&picture, Rect{570, 190, 192, 96});
    c.Image(nullptr, Rect{426, 230, 24, 16});  // nothing to draw
    c.Text("1:1", Rect{426, 210, 30, 16}, winui::AlignLeft, regular(11), muted);
    c.Text("×4", Rect{462, 256, 96, 16}, winui::AlignCenter, regular(11), muted);
  }

  void paintProgress(Canvas& c) {
    c.RoundRect(Rect{20, 310, 760, 172}, 10, track, track);
    c.Text("PROGRESSO", Rect{36, 318, 300, 20}, winui::AlignLeft, bold(12), light);
    // Covers both ends, a sliver, and 1.5, which is passed to Progress as it is to show how a
    // value above 1 is drawn.
    const double fractions[] = {0, 0.01, 0.35, 0.8, 1.5};
    int y = 344;
    for (double fraction : fractions) {
      c.Text(base::Sprintf("fração %.2f", fraction), Rect{36, y - 2, 120, 20}, winui::AlignLeft, regular(13), light);
      c.Progress(Rect{178, y, 424, 16}, fraction, winui::RGB(17, 56, 104), orange, winui::RGB(17, 56, 104));
      // Only the caption is clamped here, so 1.5 reads 100%. Adding 0.5 before the cast rounds to
      // nearest, so a product that lands just under 35 still reads 35%.
      c.Text(base::Sprintf("%d%%", static_cast<int>(std::min(fraction, 1.0) * 100 + 0.5)), Rect{612, y - 2, 60, 20},
             winui::AlignRight, bold(13), white);
      y += 26;
    }
  }

  void paintShapes(Canvas& c) {
    const Color swatches[] = {winui::RGB(231, 76, 60),  orange, winui::RGB(241, 196, 15), winui::RGB(46, 204, 113),
                              winui::RGB(26, 188, 156), accent, winui::RGB(155, 89, 182), white};
    int x = 20;
    for (Color swatch : swatches) {
      c.Fill(Rect{x, 556, 32, 28}, swatch);
      x += 36;
    }
    // The eight swatches end at x = 304, so the rounded boxes start clear of them on the same row.
    x = 320;
    // From square corners up to 14, half the height of 28, where the two corners on a side meet.
    for (int radius : {0, 4, 8, 14}) {
      c.RoundRect(Rect{x, 556, 64, 28}, radius, light, orange);
      c.Text(base::Sprintf("r %d", radius), Rect{x, 556, 64, 28}, winui::AlignCenter, bold(12), ink);
      x += 76;
    }
  }

  // Sections occupy separate areas, but within each one the panel must be drawn first or it would
  // cover its contents. The window ground is not filled here; it comes from opts.Background.
  void paint(Canvas& c) {
    c.Text("Galeria do winui", Rect{20, 8, 400, 32}, winui::AlignLeft, bold(22), white);
    c.Text("fonte: " + winui::DefaultFace(), Rect{420, 8, 360, 32}, winui::AlignRight, regular(13), light);
    paintText(c);
    paintFitAndImages(c);
    paintProgress(c);
    for (const winui::Button& button : buttons) button.Draw(c);
    paintShapes(c);
  }
};

}  // namespace

// Accepts either no arguments or exactly the flag and a file name; anything else prints the usage
// and returns 2. Failing to create or run the window, or to save the picture, returns 1.
int main(int argc, char** argv) {
  std::string shot;
  if (argc == 3 && std::string(argv[1]) == "--screenshot") {
    shot = argv[2];
  } else if (argc != 1) {
    std::fputs("uso: winui_gallery [--screenshot ARQUIVO.png]\n", stderr);
    return 2;
  }

  // The handlers below capture these locals by reference, so they have to outlive Run. The window
  // pointer is declared before the handlers but stays null until New has returned, so a handler
  // that uses it must not run earlier.
  Gallery gallery;
  std::shared_ptr<winui::Window> window;
  base::Error saveErr;
  winui::Options opts;
  opts.Title = "Galeria do winui";
  opts.Width = 800;
  opts.Height = 600;
  opts.Background = background;
  opts.OnPaint = [&](Canvas& c) { gallery.paint(c); };
  opts.OnMouse = [&](const winui::MouseEvent& event) {
    bool changed = false;
    // Mouse stands on the left of || so that every button receives the event; the other way round,
    // the first change would short-circuit the rest and leave them with stale state.
    for (winui::Button& button : gallery.buttons) changed = button.Mouse(event) || changed;
    if (changed) window->Invalidate();
  };
  if (!shot.empty()) {
    // Read back after the paint has ended, then leave.
    opts.OnFirstPaint = [&] {
      window->Do([&] {
        // The window is looked up by class and title, so this literal must stay equal to
        // opts.Title. An error is kept in saveErr, since main can only report it once Run has
        // returned.
        saveErr = screenshot::WritePNG(screenshot::Capture(FindWindowW(L"TavuroWinUI", L"Galeria do winui")), shot);
        // Comes after the capture, which needs the window to exist, and is reached whether or not
        // the file was written.
        window->Close();
      });
    };
  }
  // Takes over opts, handlers included, so any option has to be set before this call.
  auto made = winui::Window::New(std::move(opts));
  if (!made) {
    std::fprintf(stderr, "%s\n", made.error().message().c_str());
    return 1;
  }
  window = *made;
  if (base::Error err = window->Run()) {
    std::fprintf(stderr, "%s\n", err.message().c_str());
    return 1;
  }
  // Checked only after Run, because the picture is written while Run is active; without
  // --screenshot nothing assigns it.
  if (saveErr) {
    std::fprintf(stderr, "%s\n", saveErr.message().c_str());
    return 1;
  }
  return 0;
}
