// The toolkit's value types and pure functions: no window needed.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "winui/api.h"
#include "winui/bitmap.h"
#include "winui/geometry.h"
#include "winui/window.h"

namespace {

using winui::Rect;

// The rectangle covers x and y from 10 to 14. Position 15, which is 10 + 5, is already outside, so
// rectangles that touch never share a pixel.
TEST(Rect, ContainsLeftAndTopEdgesButNotRightAndBottom) {
  const Rect r{10, 10, 5, 5};
  struct Case {
    int x, y;
    bool inside;
  };
  const Case cases[] = {{10, 10, true},  {14, 14, true}, {12, 11, true}, {15, 10, false},
                        {10, 15, false}, {9, 12, false}, {12, 9, false}, {15, 15, false}};
  for (const Case& c : cases) EXPECT_EQ(r.Contains(c.x, c.y), c.inside) << c.x << "," << c.y;
}

TEST(Rect, InsetAndWindowsForm) {
  // The inset moves each edge inwards, so the size shrinks by twice the margin: 100 - 6 = 94 and
  // 16 - 6 = 10.
  EXPECT_EQ((Rect{10, 20, 100, 16}.Inset(3)), (Rect{13, 23, 94, 10}));
  // RECT holds edges instead of a size: right is 10 + 100 and bottom is 20 + 16.
  const RECT win = Rect{10, 20, 100, 16}.win();
  EXPECT_EQ(win.left, 10);
  EXPECT_EQ(win.top, 20);
  EXPECT_EQ(win.right, 110);
  EXPECT_EQ(win.bottom, 36);
}

TEST(Color, RefIsRedPlusGreenTimes256PlusBlueTimes65536) {
  // Three different channel values, so that any swap shows. Red sits in the lowest byte, as in a
  // COLORREF.
  EXPECT_EQ(winui::RGB(1, 2, 3).ref(), 1u + 2u * 256u + 3u * 65536u);
  EXPECT_EQ(winui::RGB(255, 0, 0).ref(), 0x0000FFu);
  EXPECT_EQ(winui::RGB(0, 0, 255).ref(), 0xFF0000u);
}

TEST(Utf16, ConvertsUtf8AndRefusesZeroBytes) {
  struct Case {
    std::string in;
    std::wstring out;
  };
  // A zero byte anywhere turns the whole text into a single "?", not just the part after it. That
  // case needs the explicit length 3, since a std::string built from the bare literal would stop
  // at the zero and hold only "a".
  const Case cases[] = {
      {"", L""},
      {"Jogar", L"Jogar"},
      {"Ação é", L"A\u00e7\u00e3o \u00e9"},
      {"\xF0\x9F\x8F\x8C", L"\U0001F3CC"},  // outside the basic plane: a surrogate pair
      {std::string("a\0b", 3), L"?"},
  };
  for (const Case& c : cases) EXPECT_EQ(winui::utf16(c.in), c.out) << c.in;
}

// A failed call that left no error code says so, not the system's "success".
TEST(SystemError, TheSystemsTextOrThatItGaveNone) {
  EXPECT_EQ(winui::systemError(ERROR_SUCCESS).message(), "o Windows não informou o motivo");
  // The system's text depends on its language, so the test asks only that there is some and that
  // it differs from the fallback.
  EXPECT_FALSE(winui::systemError(ERROR_FILE_NOT_FOUND).message().empty());
  EXPECT_NE(winui::systemError(ERROR_FILE_NOT_FOUND).message(), "o Windows não informou o motivo");
}

TEST(NewBitmap, TakesPremultipliedColourAsStoredAndMakesItOpaque) {
  // Half-transparent red, premultiplied: a darker opaque red.
  const std::vector<std::uint8_t> pix{128, 0, 0, 128, 10, 20, 30, 255};
  // The channels go from RGBA to BGRA and alpha becomes 255. Red stays 128: dividing by the alpha
  // would have brought it back to 255. The stride of 8 is two pixels of four bytes.
  const winui::Bitmap bitmap = winui::NewBitmap(winui::RGBAImage{2, 1, 8, pix});
  EXPECT_EQ(bitmap.bgra, (std::vector<std::uint8_t>{0, 0, 128, 255, 30, 20, 10, 255}));
}

TEST(NewBitmap, DescribesTopDownRowsOf32Bits) {
  const std::vector<std::uint8_t> pix(4 * 3 * 2, 255);
  const winui::Bitmap bitmap = winui::NewBitmap(winui::RGBAImage{3, 2, 12, pix});
  const BITMAPINFOHEADER& h = bitmap.info.bmiHeader;
  EXPECT_EQ(bitmap.W, 3);
  EXPECT_EQ(bitmap.H, 2);
  EXPECT_EQ(h.biSize, 40u);
  EXPECT_EQ(h.biWidth, 3);
  // A negative height tells GDI that the first row in memory is the top one. With +2 the picture
  // would be drawn upside down.
  EXPECT_EQ(h.biHeight, -2);
  EXPECT_EQ(h.biPlanes, 1);
  EXPECT_EQ(h.biBitCount, 32);
  EXPECT_EQ(h.biCompression, static_cast<DWORD>(BI_RGB));
  // Zero is allowed here because the format is BI_RGB, where the size follows from the width,
  // height and bit count.
  EXPECT_EQ(h.biSizeImage, 0u);
  EXPECT_EQ(bitmap.bgra.size(), 24u);
}

TEST(NewBitmap, CopiesRowsOfAWiderStride) {
  // Two rows of one pixel each, every row padded to 8 bytes.
  const std::vector<std::uint8_t> pix{1, 2, 3, 255, 99, 99, 99, 99, 4, 5, 6, 255, 99, 99, 99, 99};
  // Only the first 4 bytes of each 8-byte row are pixels. A 99 in the result would mean that
  // padding was copied, so the output is 8 bytes and not 16.
  const winui::Bitmap bitmap = winui::NewBitmap(winui::RGBAImage{1, 2, 8, pix});
  EXPECT_EQ(bitmap.bgra, (std::vector<std::uint8_t>{3, 2, 1, 255, 6, 5, 4, 255}));
}

TEST(NewBitmap, ImageThatDoesNotCoverItsSizeGivesAnEmptyBitmap) {
  // These 12 bytes are too few for the first case, where two rows of 8 need 16. In the second case
  // three pixels need a stride of 12, not 8. Both must be refused before any row is read.
  const std::vector<std::uint8_t> pix(4 * 3);
  struct Case {
    const char* name;
    winui::RGBAImage image;
  };
  const Case cases[] = {
      {"too few pixels", {2, 2, 8, pix}},
      {"stride shorter than a row", {3, 1, 8, pix}},
      {"no size", {0, 0, 0, {}}},
      {"negative size", {-1, 1, 4, pix}},
  };
  for (const Case& c : cases) {
    const winui::Bitmap bitmap = winui::NewBitmap(c.image);
    EXPECT_TRUE(bitmap.bgra.empty()) << c.name;
    EXPECT_EQ(bitmap.W, 0) << c.name;
  }
}

TEST(PlaceWindow, CentresWhenItFitsElseCoversTheScreen) {
  struct Case {
    const char* name;
    int screenW, screenH, outerW, outerH;
    winui::Placement want;
  };
  // Centring halves the free space and drops the remainder: (1920 - 806) / 2 = 557 and (1080 -
  // 629) / 2 = 225. A window exactly as wide or as high as the screen does not count as fitting,
  // so it becomes a borderless popup over the whole screen.
  const Case cases[] = {
      {"fits", 1920, 1080, 806, 629, {winui::CaptionStyle, 557, 225, 806, 629}},
      {"odd halves truncate", 1921, 1081, 806, 630, {winui::CaptionStyle, 557, 225, 806, 630}},
      {"screen of the client size", 800, 600, 806, 629, {WS_POPUP, 0, 0, 800, 600}},
      {"width exactly the screen", 806, 1080, 806, 629, {WS_POPUP, 0, 0, 806, 1080}},
      {"height exactly the screen", 1920, 629, 806, 629, {WS_POPUP, 0, 0, 1920, 629}},
  };
  for (const Case& c : cases) {
    const Rect screen{0, 0, c.screenW, c.screenH};
    EXPECT_EQ(winui::PlaceWindow(screen, screen, c.outerW, c.outerH), c.want) << c.name;
  }
}

TEST(PlaceWindow, TheLauncherSizeIsCentredOnAFullHdScreen) {
  RECT outer{0, 0, 800, 600};
  // The call grows the rectangle outwards from the client area, so left and top can turn negative
  // and the outer size must be taken as a difference. The frame's thickness varies between
  // systems, which is why the expected position is computed from it.
  AdjustWindowRectEx(&outer, winui::CaptionStyle, FALSE, WS_EX_APPWINDOW);
  const int outerW = static_cast<int>(outer.right - outer.left);
  const int outerH = static_cast<int>(outer.bottom - outer.top);
  const Rect fullHd{0, 0, 1920, 1080};
  const winui::Placement centred = winui::PlaceWindow(fullHd, fullHd, outerW, outerH);
  EXPECT_EQ(centred, (winui::Placement{winui::CaptionStyle, (1920 - outerW) / 2, (1080 - outerH) / 2, outerW, outerH}));
  const Rect small{0, 0, 800, 600};
  EXPECT_EQ(winui::PlaceWindow(small, small, outerW, outerH), (winui::Placement{WS_POPUP, 0, 0, 800, 600}));
}

// The window goes to the middle of the part of its monitor the task bar leaves free; the fall-back
// over the whole monitor is only for a monitor smaller than the window.
TEST(PlaceWindow, CentresOnTheWorkAreaOfItsMonitor) {
  struct Case {
    const char* name;
    Rect monitor, work;
    int outerW, outerH;
    winui::Placement want;
  };
  // The work area's origin is added to the centred offset: with the bar on the left, 62 + (1858 -
  // 806) / 2 = 588. In the "taller" case centring gives y = 40 - 14 = 26, which would end at 655
  // on a monitor 640 high, so the window moves up to 640 - 629 = 11. The popup covers the monitor,
  // 600 high, and not the work area of 560.
  const Case cases[] = {
      {"task bar at the bottom",
       {0, 0, 1366, 768},
       {0, 0, 1366, 728},
       806,
       629,
       {winui::CaptionStyle, 280, 49, 806, 629}},
      {"task bar on the left",
       {0, 0, 1920, 1080},
       {62, 0, 1858, 1080},
       806,
       629,
       {winui::CaptionStyle, 588, 225, 806, 629}},
      {"second monitor right of the first",
       {1920, 0, 1280, 1024},
       {1920, 0, 1280, 984},
       806,
       629,
       {winui::CaptionStyle, 2157, 177, 806, 629}},
      {"taller than the work area: kept on the monitor",
       {0, 0, 1024, 640},
       {0, 40, 1024, 600},
       806,
       629,
       {winui::CaptionStyle, 109, 11, 806, 629}},
      {"smaller than the window", {1920, 0, 800, 600}, {1920, 0, 800, 560}, 806, 629, {WS_POPUP, 1920, 0, 800, 600}},
  };
  for (const Case& c : cases) EXPECT_EQ(winui::PlaceWindow(c.monitor, c.work, c.outerW, c.outerH), c.want) << c.name;
}

TEST(ChooseScale, TheDpiInQuarterStepsLoweredUntilTheWindowFitsTheWorkArea) {
  struct Case {
    const char* name;
    unsigned dpi;
    Rect work;
    double want;
  };
  // An 800 × 600 layout in a frame of 16 × 39 pixels.
  const Rect fullHd{0, 0, 1920, 1040};
  // Only the layout is scaled; the frame is added unscaled. At 168 DPI the scale starts at 1.75,
  // which needs 600 × 1.75 + 39 = 1089 rows of the 1040 available, so it drops to 1.5, needing
  // 939. At scale 2 the window takes exactly 1616 × 1239. The scale never goes below 1, even where
  // the window does not fit.
  const Case cases[] = {
      {"96 DPI", 96, fullHd, 1},
      {"120 DPI: 125 %", 120, fullHd, 1.25},
      {"144 DPI: 150 %", 144, fullHd, 1.5},
      {"between steps: rounded down", 110, fullHd, 1},
      {"168 DPI on a screen that only takes 150 %", 168, fullHd, 1.5},
      {"200 % lowered to what fits", 192, fullHd, 1.5},
      {"200 % on a screen that takes it", 192, {0, 0, 2560, 1400}, 2},
      {"exactly the work area fits", 192, {0, 0, 1616, 1239}, 2},
      {"one pixel short of it does not", 192, {0, 0, 1616, 1238}, 1.75},
      {"125 % on a 1366 × 768 laptop", 120, {0, 0, 1366, 728}, 1},
      {"below 96 DPI", 72, fullHd, 1},
      {"a work area smaller than the window", 144, {0, 0, 640, 480}, 1},
  };
  // Comparing doubles exactly is sound here, because quarter steps have an exact binary form.
  for (const Case& c : cases) EXPECT_EQ(winui::ChooseScale(c.dpi, 800, 600, 16, 39, c.work), c.want) << c.name;
}

TEST(Scaled, LengthsAndRectanglesRoundEachEdge) {
  EXPECT_EQ(winui::Scaled(800, 1.25), 1000);
  EXPECT_EQ(winui::Scaled(3, 1.5), 5);  // 4.5 rounds up
  // The width is the distance between the rounded edges, not a rounded width. Top 42.5 becomes 43
  // and bottom 364 × 1.25 is 455, so the height is 412, while 330 × 1.25 = 412.5 alone would round
  // to 413.
  EXPECT_EQ((winui::Scaled(Rect{10, 34, 780, 330}, 1.25)), (Rect{13, 43, 975, 412}));
  // Neighbours stay neighbours: the right edge of one is the left edge of the next.
  const Rect left = winui::Scaled(Rect{1, 0, 1, 1}, 1.25);
  // The shared edge at 2.5 rounds to 3 for both: the left one spans 1 to 3, the right one 3 to 4.
  const Rect right = winui::Scaled(Rect{2, 0, 1, 1}, 1.25);
  EXPECT_EQ(left.X + left.W, right.X);
  EXPECT_EQ((winui::Scaled(Rect{10, 20, 30, 40}, 1)), (Rect{10, 20, 30, 40}));
}

TEST(WindowNew, ChecksTheSizeFirstThenThePaintCallback) {
  const auto paint = [](winui::Canvas&) {};
  const std::string badSize = "winui: Width e Height precisam ser maiores que zero";
  const std::string noPaint = "winui: OnPaint é obrigatório";
  struct Case {
    int w, h;
    bool withPaint;
    std::string want;  // empty: accepted
  };
  // The third and fourth cases break both rules and expect the size message, which fixes the order
  // of the checks. 1 × 1 is the smallest size accepted.
  const Case cases[] = {
      {0, 600, true, badSize},  {800, 0, true, badSize},    {0, 600, false, badSize},
      {-5, -5, false, badSize}, {800, 600, false, noPaint}, {1, 1, true, ""},
  };
  for (const Case& c : cases) {
    winui::Options opts;
    opts.Width = c.w;
    opts.Height = c.h;
    if (c.withPaint) opts.OnPaint = paint;
    auto made = winui::Window::New(opts);
    if (c.want.empty()) {
      EXPECT_TRUE(made.has_value()) << c.w << "x" << c.h;
    } else {
      // ASSERT and not EXPECT, because the next line may read the error only when there is no
      // value.
      ASSERT_FALSE(made.has_value()) << c.w << "x" << c.h;
      EXPECT_EQ(made.error().message(), c.want);
    }
  }
}

}  // namespace
