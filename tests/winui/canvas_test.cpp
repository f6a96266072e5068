// Drawing checked pixel by pixel: each test paints in a real window and reads the client area back.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "screenshot.h"
#include "winui/bitmap.h"
#include "winui/button.h"
#include "winui/canvas.h"
#include "winui/fonts.h"

namespace {

using screenshot::Picture;
using winui::Canvas;
using winui::Color;
using winui::Font;
using winui::Rect;
using winui_test::Shown;

// Dark enough to count as ink in inkIn, so the tests that look for ink paint on `paper` instead.
const Color backdrop = winui::RGB(10, 20, 30);
const Color paper = winui::RGB(255, 255, 255);
const Color black = winui::RGB(0, 0, 0);

// Paints one frame with `draw` and gives what reached the screen.
Picture paintAndCapture(std::function<void(Canvas&)> draw, Color background = backdrop) {
  // `draw` runs as the window's paint handler, so whatever it measures has to leave through
  // captured references, which must outlive this call.
  winui::Options opts;
  opts.Width = 480;
  opts.Height = 320;
  opts.Background = background;
  opts.OnPaint = std::move(draw);
  Picture picture;
  winui_test::RunWindow(std::move(opts), [&](Shown s) {
    // Captured while the window is still open; closing it is what lets RunWindow return.
    picture = screenshot::Capture(s.hwnd);
    s.window.Close();
  });
  EXPECT_EQ(picture.W, 480);
  EXPECT_EQ(picture.H, 320);
  return picture;
}

std::string show(Color c) {
  return "(" + std::to_string(c.R) + "," + std::to_string(c.G) + "," + std::to_string(c.B) + ")";
}

// The tolerance holds for each channel by itself: with 8, a wanted 255 accepts 247 and up.
bool closeTo(Color a, Color b, int tolerance) {
  return std::abs(a.R - b.R) <= tolerance && std::abs(a.G - b.G) <= tolerance && std::abs(a.B - b.B) <= tolerance;
}

struct Probe {
  int x, y;
  Color want;
};

// A wrong pixel does not stop the loop, so one run tells of every probe that failed.
void expectPixels(const Picture& picture, const std::vector<Probe>& probes, const char* what, int tolerance = 0) {
  for (const Probe& p : probes) {
    const Color got = picture.At(p.x, p.y);
    EXPECT_TRUE(closeTo(got, p.want, tolerance))
        << what << " at " << p.x << "," << p.y << ": got " << show(got) << ", want " << show(p.want);
  }
}

// Compares pixel by pixel with the size of `a`; the size of `b` is not looked at, so callers give
// two rectangles of equal size.
bool sameRegion(const Picture& picture, Rect a, Rect b) {
  for (int y = 0; y < a.H; ++y) {
    for (int x = 0; x < a.W; ++x) {
      if (picture.At(a.X + x, a.Y + y) != picture.At(b.X + x, b.Y + y)) return false;
    }
  }
  return true;
}

// Asks for an exact match: the blended pixels at the edge of a letter do not count, so some stroke
// must be covered in full.
bool hasColor(const Picture& picture, Rect area, Color color) {
  for (int y = area.Y; y < area.Y + area.H; ++y) {
    for (int x = area.X; x < area.X + area.W; ++x) {
      if (picture.At(x, y) == color) return true;
    }
  }
  return false;
}

TEST(Canvas, FillCoversExactlyItsRectangle) {
  const Color red = winui::RGB(220, 30, 40);
  // Starting at 10 and 20 wide, the rectangle covers 10 to 29; pixel 30 is already outside.
  const Picture picture = paintAndCapture([&](Canvas& c) { c.Fill(Rect{10, 10, 20, 20}, red); });
  expectPixels(picture,
               {{10, 10, red},
                {29, 29, red},
                {20, 15, red},
                {9, 9, backdrop},
                {30, 30, backdrop},
                {30, 15, backdrop},
                {15, 30, backdrop},
                {300, 200, backdrop}},
               "fill");
}

TEST(Canvas, RoundRectHasAOnePixelBorderRoundCornersAndAFilledInside) {
  const Color green = winui::RGB(40, 160, 60);
  const Color blue = winui::RGB(30, 60, 200);
  // The rectangle covers x 40 to 79 and y 10 to 39, and the border lies within it, not around it.
  const Picture picture = paintAndCapture([&](Canvas& c) { c.RoundRect(Rect{40, 10, 40, 30}, 6, green, blue); });
  expectPixels(picture,
               {{60, 10, blue},      // top border
                {60, 39, blue},      // bottom border, inside the rectangle
                {40, 25, blue},      // left border
                {79, 25, blue},      // right border
                {60, 11, green},     // just inside the border
                {60, 25, green},     // middle
                {40, 10, backdrop},  // the corner is cut round
                {79, 39, backdrop},
                {60, 40, backdrop},   // below the rectangle
                {80, 25, backdrop}},  // right of it
               "round rectangle");
}

TEST(Canvas, ProgressBarWidthFollowsTheFractionAndIsNeverNarrowerThanACircle) {
  const Color track = winui::RGB(11, 42, 80);
  const Color bar = winui::RGB(242, 154, 31);
  const Color border = winui::RGB(200, 210, 220);
  struct Case {
    double fraction;
    int width;  // of the inner bar; the inner area is 418 × 10 for a 424 × 16 bar
  };
  // The inner bar is the fraction of 418, cut to whole pixels but at least 10, its own height:
  // 0.05 gives 20.9, so 20, and 0.01 gives 4.18, so 10. Fractions outside 0 to 1 are brought to
  // the nearer end, and zero and NaN draw no bar.
  const Case cases[] = {{0, 0},     {0.01, 10}, {0.5, 209},
                        {1, 418},   {1.5, 418}, {-0.5, 0},
                        {0.02, 10}, {0.05, 20}, {std::numeric_limits<double>::quiet_NaN(), 0}};
  // Bars are 16 high and 30 apart, so they do not touch; the ninth starts at 250 and ends within
  // the 320 of the window.
  const auto top = [](size_t i) { return 10 + 30 * static_cast<int>(i); };
  const Picture picture = paintAndCapture([&](Canvas& c) {
    for (size_t i = 0; i < std::size(cases); ++i)
      c.Progress(Rect{20, top(i), 424, 16}, cases[i].fraction, track, bar, border);
  });
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const int middle = top(i) + 8;
    // The bar starts at 20 and the inner area 3 pixels further in.
    const int innerX = 23;
    std::vector<Probe> probes{{232, top(i), border}};  // the track's top border
    if (c.width > 0) {
      // Probed at half height and two pixels in from each end, where the round ends are already
      // filled. At width 10 the bar covers x 23 to 32 and the probes are 25 and 30.
      probes.push_back({innerX + 2, middle, bar});
      probes.push_back({innerX + c.width - 3, middle, bar});
    } else {
      probes.push_back({innerX + 5, middle, track});
    }
    // A full bar leaves no track beside it: the probe would fall on x 443, the last column of the
    // border.
    if (c.width < 418) probes.push_back({innerX + c.width + 2, middle, track});
    expectPixels(picture, probes, ("fraction " + std::to_string(c.fraction)).c_str());
  }
}

TEST(Canvas, ImageIsScaledToItsRectangle) {
  const Color quarters[2][2] = {{winui::RGB(255, 0, 0), winui::RGB(0, 255, 0)},
                                {winui::RGB(0, 0, 255), winui::RGB(255, 255, 255)}};
  // 6 × 6 pixels, a colour in each 3 × 3 quarter, drawn ten times larger.
  std::vector<std::uint8_t> pix;
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 6; ++x) {
      // Whole division picks the quarter: 0 to 2 give 0 and 3 to 5 give 1.
      const Color c = quarters[y / 3][x / 3];
      pix.insert(pix.end(), {c.R, c.G, c.B, 255});
    }
  }
  // The rows follow one another without padding: 6 pixels of 4 bytes make the 24.
  const winui::Bitmap bitmap = winui::NewBitmap(winui::RGBAImage{6, 6, 24, pix});
  const winui::Bitmap empty;
  const Picture picture = paintAndCapture([&](Canvas& c) {
    c.Image(&bitmap, Rect{300, 100, 60, 60});
    // A null bitmap and an empty one must both draw nothing and leave the frame going on.
    c.Image(nullptr, Rect{300, 200, 40, 40});
    c.Image(&empty, Rect{360, 200, 40, 40});
  });
  // Smoothing may blend near the seams; the middle of each quarter keeps its colour.
  expectPixels(
      picture,
      {{315, 115, quarters[0][0]}, {345, 115, quarters[0][1]}, {315, 145, quarters[1][0]}, {345, 145, quarters[1][1]}},
      "scaled image", 8);
  // One pixel outside each of the four sides, so a picture drawn a pixel too large would show.
  expectPixels(picture, {{299, 130, backdrop}, {360, 130, backdrop}, {330, 99, backdrop}, {330, 160, backdrop}},
               "around the image");
  expectPixels(picture, {{320, 220, backdrop}, {380, 220, backdrop}}, "absent image");
}

// Ink is any pixel darker than the paper.
struct Ink {
  // The bounds start reversed, so the first ink pixel sets all four. Without ink they stay so,
  // with `right` and `bottom` at -1.
  int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};

// Looks at red alone, which is enough for black text on white, where the channels move together.
// Edge pixels of 128 or more are taken as paper.
Ink inkIn(const Picture& picture, Rect area) {
  Ink ink;
  for (int y = area.Y; y < area.Y + area.H; ++y) {
    for (int x = area.X; x < area.X + area.W; ++x) {
      if (picture.At(x, y).R >= 128) continue;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
  }
  return ink;
}

// Does the text end in low dots (an ellipsis) rather than a full-height letter?
bool endsInDots(const Picture& picture, Rect area) {
  // The area must hold some ink, as the bounds mean nothing without it.
  const Ink ink = inkIn(picture, area);
  // Two thirds down the ink: from 10 to 22 the line is 18, and rows 10 to 17 must be clear for the
  // ending to be dots.
  const int lowLine = ink.top + (ink.bottom - ink.top) * 2 / 3;
  // Three columns are about the last dot; the right stem of an M there would rise above the line.
  for (int x = ink.right - 2; x <= ink.right; ++x) {
    for (int y = ink.top; y < lowLine; ++y) {
      if (picture.At(x, y).R < 128) return false;
    }
  }
  return true;
}

TEST(Canvas, SingleLineTextTooWideEndsInAnEllipsisWhileWrappedTextBreaks) {
  const std::string text = "MMMM MMMM MMMM MMMM MMMM MMMM";
  // Ends in M, whose straight right side makes a whole last letter easy to tell from dots.
  const Font font{"", 16, false};
  const Rect narrow{10, 10, 120, 30};
  const Rect wide{10, 50, 460, 30};
  const Rect wrapped{10, 90, 120, 120};
  int lineHeight = 0;
  const Picture picture = paintAndCapture(
      [&](Canvas& c) {
        c.Text(text, narrow, winui::AlignLeft, font, black);
        c.Text(text, wide, winui::AlignLeft, font, black);
        c.Text(text, wrapped, winui::AlignWrap, font, black);
        // Measured inside the paint because the canvas is at hand there; the wrapped text is
        // judged by it afterwards.
        lineHeight = c.Measure("M", font, 0).H;
      },
      paper);
  EXPECT_TRUE(endsInDots(picture, narrow));
  EXPECT_LT(inkIn(picture, narrow).right, narrow.X + narrow.W);
  EXPECT_FALSE(endsInDots(picture, wide)) << "a text that fits keeps its last letter";
  // The ink leaves out the blank above the first line and below the last, so a height of over two
  // lines needs a third.
  const Ink lines = inkIn(picture, wrapped);
  EXPECT_GT(lines.bottom - lines.top, 2 * lineHeight) << "wrapped on at least three lines";
  EXPECT_FALSE(endsInDots(picture, wrapped));
}

TEST(Canvas, TextIsCentredVerticallyAndAlignedHorizontally) {
  const Font font{"", 14, true};
  struct Case {
    winui::TextAlign align;
    const char* name;
  };
  const Case cases[] = {{winui::AlignLeft, "left"}, {winui::AlignCenter, "centre"}, {winui::AlignRight, "right"}};
  // Rows of equal size, 50 apart and 40 high, so the ink of one text is not counted in the next.
  const auto row = [](size_t i) { return Rect{40, 20 + 50 * static_cast<int>(i), 300, 40}; };
  const Picture picture = paintAndCapture(
      [&](Canvas& c) {
        for (size_t i = 0; i < std::size(cases); ++i) c.Text("Jogar", row(i), cases[i].align, font, black);
      },
      paper);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Rect r = row(i);
    const Ink ink = inkIn(picture, r);
    const int spaceLeft = ink.left - r.X;
    // The last column inside is X + W - 1: for ink ending at 337, 40 + 300 - 1 - 337 leaves 2.
    const int spaceRight = r.X + r.W - 1 - ink.right;
    const int spaceAbove = ink.top - r.Y;
    const int spaceBelow = r.Y + r.H - 1 - ink.bottom;
    // The tolerance allows for the letters themselves: the tail of the g and the height of the J
    // do not fill the line evenly.
    EXPECT_NEAR(spaceAbove, spaceBelow, 6) << cases[i].name;
    switch (cases[i].align) {
      case winui::AlignLeft:
        EXPECT_LT(spaceLeft, 4) << cases[i].name;
        break;
      case winui::AlignRight:
        EXPECT_LT(spaceRight, 4) << cases[i].name;
        break;
      default:
        EXPECT_NEAR(spaceLeft, spaceRight, 4) << cases[i].name;
    }
  }
}

// Each text is drawn twice, by TextFit and by Text at the size expected of it, in boxes of the
// same size; equal pixels prove which size was chosen.
TEST(Canvas, TextFitDrawsAtTheLargestSizeThatFits) {
  const std::string shortText = "Texto que cabe";
  const std::string longText = "Este texto nunca cabe nesta caixa tão pequena, nem no menor tamanho";
  struct Case {
    const char* name;
    const std::string* text;
    int fitsAt;  // the rectangle is made to hold the text on one line at this size; 0: a tiny box
    int wantSize;
    bool wantFit;
  };
  const Case cases[] = {
      {"fits at 12", &shortText, 12, 12, true},
      {"fits at the starting size", &shortText, 15, 15, true},
      {"fits at the smallest size", &shortText, 10, 10, true},
      {"fits nowhere", &longText, 0, 10, false},
  };
  std::vector<bool> answers;
  std::vector<Rect> fitted;
  std::vector<Rect> references;
  const Picture picture = paintAndCapture(
      [&](Canvas& c) {
        // Emptied at the start so that a second paint of the window would not add the cases again.
        answers.clear();
        fitted.clear();
        references.clear();
        for (size_t i = 0; i < std::size(cases); ++i) {
          const Case& k = cases[i];
          winui::TextExtent box{60, 12};
          // The measured size is the box, so the text just fits at `fitsAt`. At 12 the sizes from
          // 15 down to 13 have to be tried and turned down first.
          if (k.fitsAt > 0) box = c.Measure(*k.text, Font{"", k.fitsAt, false}, 0);
          const int y = 10 + 70 * static_cast<int>(i);
          const Rect at{10, y, box.W, box.H};
          const Rect reference{240, y, box.W, box.H};
          // Starts at 15 and may go down to 10. When even 10 does not fit the answer is false, but
          // the text is still drawn at 10.
          answers.push_back(c.TextFit(*k.text, at, 10, Font{"", 15, false}, black));
          // Drawn with AlignWrap, the way TextFit lays out its text; another alignment could place
          // the same letters elsewhere.
          c.Text(*k.text, reference, winui::AlignWrap, Font{"", k.wantSize, false}, black);
          fitted.push_back(at);
          references.push_back(reference);
        }
      },
      paper);
  // The answers are indexed below, so their number must be right before going on.
  ASSERT_EQ(answers.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(answers[i], cases[i].wantFit) << cases[i].name;
    EXPECT_TRUE(sameRegion(picture, fitted[i], references[i]))
        << cases[i].name << ": not drawn at size " << cases[i].wantSize;
  }
}

TEST(Fonts, BothEmbeddedFontsAreRegisteredAsTheDefaultFace) {
  ASSERT_EQ(winui::DefaultFace(), "Nunito Tavuro");
  struct Case {
    bool bold;
    const wchar_t* fullName;
  };
  const Case cases[] = {{false, L"Nunito Tavuro Regular"}, {true, L"Nunito Tavuro Bold"}};
  // A memory device context is enough to ask about fonts; nothing is drawn.
  HDC dc = CreateCompatibleDC(nullptr);
  for (const Case& c : cases) {
    // A negative height asks for letters of 16 pixels, not for a line of 16.
    HFONT font = CreateFontW(-16, 0, 0, 0, c.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0,
                             ANTIALIASED_QUALITY, 0, L"Nunito Tavuro");
    HGDIOBJ old = SelectObject(dc, font);
    wchar_t face[LF_FACESIZE] = {};
    // Gives the face that was really selected: GDI replaces a font it does not have without an
    // error, and the name would then differ.
    GetTextFaceW(dc, LF_FACESIZE, face);
    EXPECT_STREQ(face, L"Nunito Tavuro");
    // The full name tells which file serves the weight: bold is the Bold file, not a made-up one.
    // (GDI gives the full name as the face name of the outline metrics.)
    std::vector<std::uint8_t> metrics(GetOutlineTextMetricsW(dc, 0, nullptr));
    ASSERT_FALSE(metrics.empty());
    auto* otm = reinterpret_cast<OUTLINETEXTMETRICW*>(metrics.data());
    GetOutlineTextMetricsW(dc, static_cast<UINT>(metrics.size()), otm);
    // Typed as a pointer, this field holds the distance in bytes from the start of the structure
    // to the name.
    const auto offset = reinterpret_cast<std::uintptr_t>(otm->otmpFaceName);
    EXPECT_STREQ(reinterpret_cast<const wchar_t*>(metrics.data() + offset), c.fullName);
    // A privately registered font gets no fallback: every symbol the launcher's texts use needs a
    // glyph of its own, in both weights.
    const std::wstring symbols = L"✓▸…—ÁÂÃÇÉÊÍÓÔÕÚáâãçéêíóôõú";
    std::vector<WORD> glyphs(symbols.size());
    // With this flag a missing glyph is marked 0xFFFF; otherwise it would come back as the font's
    // default glyph and look like a real one.
    ASSERT_EQ(GetGlyphIndicesW(dc, symbols.c_str(), static_cast<int>(symbols.size()), glyphs.data(),
                               GGI_MARK_NONEXISTING_GLYPHS),
              symbols.size());
    for (std::size_t i = 0; i < symbols.size(); ++i) {
      EXPECT_NE(glyphs[i], 0xFFFF) << "no glyph for U+" << std::hex << static_cast<unsigned>(symbols[i]);
    }
    // A font still selected cannot be deleted, so the old one goes back first.
    SelectObject(dc, old);
    DeleteObject(font);
  }
  DeleteDC(dc);
}

TEST(Fonts, TextWithoutAFaceIsDrawnInTheEmbeddedFace) {
  const Rect unnamed{10, 10, 400, 40};
  const Rect named{10, 60, 400, 40};
  const Rect fallback{10, 110, 400, 40};
  const std::string text = "Olá, golfista! Ação 0123";
  const Picture picture = paintAndCapture(
      [&](Canvas& c) {
        c.Text(text, unnamed, winui::AlignLeft, Font{"", 20, false}, black);
        c.Text(text, named, winui::AlignLeft, Font{"Nunito Tavuro", 20, false}, black);
        // Another face must look different; otherwise the first two could match just because every
        // name ended in the same font.
        c.Text(text, fallback, winui::AlignLeft, Font{"Tahoma", 20, false}, black);
      },
      paper);
  EXPECT_TRUE(sameRegion(picture, unnamed, named));
  EXPECT_FALSE(sameRegion(picture, unnamed, fallback));
}

// Size 0 and a negative size both mean 16, and the empty face means the default, so two texts and
// a measurement share one cached font.
TEST(CanvasCache, AnEmptyFaceAtSizeZeroIsTheDefaultFaceAtSixteen) {
  winui::CanvasCache cached;
  paintAndCapture([&](Canvas& c) {
    c.Text("a", Rect{0, 0, 50, 20}, winui::AlignLeft, Font{"", 0, false}, black);
    c.Text("a", Rect{0, 20, 50, 20}, winui::AlignLeft, Font{winui::DefaultFace(), 16, false}, black);
    c.Measure("a", Font{"", -3, false}, 0);
    // Copied during the paint, while the canvas still holds its fonts.
    cached = c.Cached();
  });
  EXPECT_EQ(cached.Fonts, 1u);
}

TEST(CanvasCache, SteadyFramesMakeNoNewObjectsAndRunFreesThemAll) {
  std::vector<winui::CanvasCache> perFrame;
  // Points at the window's own canvas, to look at it again after Run; `window` keeps it alive
  // until then.
  Canvas* canvas = nullptr;
  std::shared_ptr<winui::Window> window;
  winui::Options opts;
  opts.Width = 200;
  opts.Height = 100;
  opts.Background = backdrop;
  opts.OnPaint = [&](Canvas& c) {
    canvas = &c;
    c.Fill(Rect{0, 0, 10, 10}, winui::RGB(1, 2, 3));
    c.RoundRect(Rect{10, 10, 40, 20}, 4, winui::RGB(4, 5, 6), winui::RGB(7, 8, 9));
    // Repeats the track and border colours of the round rectangle, so their brush and pen are
    // shared; the bar's colour alone adds a new brush and a new pen.
    c.Progress(Rect{10, 40, 150, 16}, 0.5, winui::RGB(4, 5, 6), winui::RGB(10, 11, 12), winui::RGB(7, 8, 9));
    c.Text("um", Rect{10, 60, 80, 20}, winui::AlignLeft, Font{"", 12, false}, black);
    c.Text("dois", Rect{100, 60, 80, 20}, winui::AlignCenter, Font{"", 12, true}, black);
    perFrame.push_back(c.Cached());
    // Each of the first five frames asks for the next, and the sixth closes the window, which ends
    // Run.
    if (perFrame.size() < 6) {
      window->Invalidate();
    } else {
      window->Close();
    }
  };
  auto made = winui::Window::New(std::move(opts));
  ASSERT_TRUE(made.has_value());
  // Set before Run, because the paint handler uses it from the first frame on.
  window = *made;
  ASSERT_FALSE(window->Run());

  ASSERT_EQ(perFrame.size(), 6u);
  // Brushes: the background and three fills; pens: the border and the bar's; fonts: two.
  EXPECT_EQ(perFrame[0].Brushes, 4u);
  EXPECT_EQ(perFrame[0].Pens, 2u);
  EXPECT_EQ(perFrame[0].Fonts, 2u);
  // Equal counts from the first frame to the sixth show that later frames reuse the objects rather
  // than add to them.
  for (const winui::CanvasCache& frame : perFrame) {
    EXPECT_EQ(frame.Brushes, perFrame[0].Brushes);
    EXPECT_EQ(frame.Pens, perFrame[0].Pens);
    EXPECT_EQ(frame.Fonts, perFrame[0].Fonts);
  }
  ASSERT_NE(canvas, nullptr);  // the window still holds its canvas, now empty
  EXPECT_EQ(canvas->Cached().Brushes, 0u);
  EXPECT_EQ(canvas->Cached().Pens, 0u);
  EXPECT_EQ(canvas->Cached().Fonts, 0u);
}

TEST(ButtonDraw, FaceAndLabelFollowTheLook) {
  const winui::ButtonStyle style{
      winui::RGB(242, 154, 31),  winui::RGB(200, 120, 10), winui::RGB(120, 140, 165), winui::RGB(90, 60, 10),
      winui::RGB(255, 255, 255), winui::RGB(60, 70, 80),   Font{"", 16, true},        8};
  struct Case {
    const char* name;
    bool disabled;
    bool pressed;
    Color face;
    Color label;
  };
  const Case cases[] = {
      {"normal", false, false, style.Fill, style.Text},
      {"pressed", false, true, style.Pressed, style.Text},
      {"disabled", true, false, style.Disabled, style.TextDisabled},
  };
  // Filled before the window opens, so the paint draws finished buttons and the checks can read
  // their rectangles afterwards.
  std::vector<winui::Button> buttons;
  for (size_t i = 0; i < std::size(cases); ++i) {
    winui::Button b;
    b.Rect = {20, 20 + 60 * static_cast<int>(i), 160, 44};
    b.Label = "Jogar";
    b.Style = style;
    // A real press, since the pressed look follows the button's own state. It comes before
    // Disabled is set because a disabled button takes no press.
    if (cases[i].pressed) b.Mouse({winui::MouseDown, b.Rect.X + 1, b.Rect.Y + 1});
    b.Disabled = cases[i].disabled;
    buttons.push_back(std::move(b));
  }
  const Picture picture = paintAndCapture([&](Canvas& c) {
    for (const winui::Button& b : buttons) b.Draw(c);
  });
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Rect r = buttons[i].Rect;
    // The face is probed 5 pixels in from the left at half height, beside the centred label and
    // past the one-pixel border, which is probed at the middle of the top edge.
    expectPixels(picture, {{r.X + 5, r.Y + r.H / 2, cases[i].face}, {r.X + r.W / 2, r.Y, style.Border}}, cases[i].name);
    // The inset keeps the border out of the search, so the colour has to come from the label.
    EXPECT_TRUE(hasColor(picture, r.Inset(4), cases[i].label)) << cases[i].name << ": no label ink";
  }
}

}  // namespace
