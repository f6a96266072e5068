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
  EXPECT_EQ((Rect{10, 20, 100, 16}.Inset(3)), (Rect{13, 23, 94, 10}));
  const RECT win = Rect{10, 20, 100, 16}.win();
  EXPECT_EQ(win.left, 10);
  EXPECT_EQ(win.top, 20);
  EXPECT_EQ(win.right, 110);
  EXPECT_EQ(win.bottom, 36);
}

TEST(Color, RefIsRedPlusGreenTimes256PlusBlueTimes65536) {
  EXPECT_EQ(winui::RGB(1, 2, 3).ref(), 1u + 2u * 256u + 3u * 65536u);
  EXPECT_EQ(winui::RGB(255, 0, 0).ref(), 0x0000FFu);
  EXPECT_EQ(winui::RGB(0, 0, 255).ref(), 0xFF0000u);
}

TEST(Utf16, ConvertsUtf8AndRefusesZeroBytes) {
  struct Case {
    std::string in;
    std::wstring out;
  };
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
  EXPECT_FALSE(winui::systemError(ERROR_FILE_NOT_FOUND).message().empty());
  EXPECT_NE(winui::systemError(ERROR_FILE_NOT_FOUND).message(), "o Windows não informou o motivo");
}

TEST(NewBitmap, TakesPremultipliedColourAsStoredAndMakesItOpaque) {
  // Half-transparent red, premultiplied: a darker opaque red.
  const std::vector<std::uint8_t> pix{128, 0, 0, 128, 10, 20, 30, 255};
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
  EXPECT_EQ(h.biHeight, -2);
  EXPECT_EQ(h.biPlanes, 1);
  EXPECT_EQ(h.biBitCount, 32);
  EXPECT_EQ(h.biCompression, static_cast<DWORD>(BI_RGB));
  EXPECT_EQ(h.biSizeImage, 0u);
  EXPECT_EQ(bitmap.bgra.size(), 24u);
}

TEST(NewBitmap, CopiesRowsOfAWiderStride) {
  // Two rows of one pixel each, every row padded to 8 bytes.
  const std::vector<std::uint8_t> pix{1, 2, 3, 255, 99, 99, 99, 99, 4, 5, 6, 255, 99, 99, 99, 99};
  const winui::Bitmap bitmap = winui::NewBitmap(winui::RGBAImage{1, 2, 8, pix});
  EXPECT_EQ(bitmap.bgra, (std::vector<std::uint8_t>{3, 2, 1, 255, 6, 5, 4, 255}));
}

TEST(NewBitmap, ImageThatDoesNotCoverItsSizeGivesAnEmptyBitmap) {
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
  const Case cases[] = {
      {"fits", 1920, 1080, 806, 629, {winui::CaptionStyle, 557, 225, 806, 629}},
      {"odd halves truncate", 1921, 1081, 806, 630, {winui::CaptionStyle, 557, 225, 806, 630}},
      {"screen of the client size", 800, 600, 806, 629, {WS_POPUP, 0, 0, 800, 600}},
      {"width exactly the screen", 806, 1080, 806, 629, {WS_POPUP, 0, 0, 806, 1080}},
      {"height exactly the screen", 1920, 629, 806, 629, {WS_POPUP, 0, 0, 1920, 629}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(winui::PlaceWindow(c.screenW, c.screenH, c.outerW, c.outerH), c.want) << c.name;
  }
}

TEST(PlaceWindow, TheLauncherSizeIsCentredOnAFullHdScreen) {
  RECT outer{0, 0, 800, 600};
  AdjustWindowRectEx(&outer, winui::CaptionStyle, FALSE, WS_EX_APPWINDOW);
  const int outerW = static_cast<int>(outer.right - outer.left);
  const int outerH = static_cast<int>(outer.bottom - outer.top);
  const winui::Placement centred = winui::PlaceWindow(1920, 1080, outerW, outerH);
  EXPECT_EQ(centred, (winui::Placement{winui::CaptionStyle, (1920 - outerW) / 2, (1080 - outerH) / 2, outerW, outerH}));
  EXPECT_EQ(winui::PlaceWindow(800, 600, outerW, outerH), (winui::Placement{WS_POPUP, 0, 0, 800, 600}));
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
      ASSERT_FALSE(made.has_value()) << c.w << "x" << c.h;
      EXPECT_EQ(made.error().message(), c.want);
    }
  }
}

}  // namespace
