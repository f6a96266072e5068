// The drawing surface handed to a window's paint callback. Positions and font sizes are in layout
// pixels; the canvas draws them at its scale, fonts made at the scaled size, so text is as sharp
// as the device allows. Brushes, pens and fonts are made once per colour or font and kept until
// the window ends, so a steady frame creates no GDI object.
#pragma once

#include <cstddef>
#include <map>
#include <string_view>

#include "winui/bitmap.h"
#include "winui/geometry.h"
#include "winui/win32.h"

namespace winui {

enum TextAlign : int { AlignLeft = 0, AlignCenter = 1, AlignRight = 2, AlignWrap = 3 };

struct TextExtent {
  int W = 0;
  int H = 0;
};

// How many drawing objects the canvas holds.
struct CanvasCache {
  std::size_t Brushes = 0;
  std::size_t Pens = 0;
  std::size_t Fonts = 0;
};

class Window;

class Canvas {
 public:
  Canvas() = default;
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  ~Canvas() { releaseCache(); }

  // Size of the surface being drawn, in layout pixels.
  int W = 0;
  int H = 0;

  // Where a layout rectangle lands in device pixels: the size at which an image drawn there is
  // copied without stretching.
  Rect Pixels(Rect rect) const noexcept { return Scaled(rect, scale_); }

  void Fill(Rect rect, Color color);
  // A rounded rectangle with a 1-pixel border.
  void RoundRect(Rect rect, int radius, Color fill, Color border);
  // Single-line alignments centre vertically and end in an ellipsis when too wide; AlignWrap
  // breaks lines at words from the top left. "&" is never a prefix.
  void Text(std::string_view text, Rect rect, TextAlign align, const Font& font, Color color);
  // With maxWidth below 1 the text is measured on one line, otherwise wrapped at maxWidth.
  TextExtent Measure(std::string_view text, const Font& font, int maxWidth);
  // Draws the text wrapped at the largest size from font.Size down to smallest that fits the
  // rectangle; at smallest when none does. Answers whether a size fitted.
  bool TextFit(std::string_view text, Rect rect, int smallest, const Font& font, Color color);
  // Draws the bitmap scaled to the rectangle; nothing for an absent or empty bitmap.
  void Image(const Bitmap* bitmap, Rect rect);
  // A rounded track with a bar of the fraction (clamped to 0..1) of its inner width.
  void Progress(Rect rect, double fraction, Color track, Color bar, Color border);

  CanvasCache Cached() const noexcept { return {brushes_.size(), pens_.size(), fonts_.size()}; }

 private:
  friend class Window;

  // `width` and `height` are the device's; the layout is that divided by `scale`.
  void begin(HDC dc, int width, int height, double scale);
  void end();
  void releaseCache();

  HBRUSH brush(Color color);
  HPEN pen(Color color);
  // In device pixels, with a border of one device pixel.
  void roundRect(Rect at, int corner, Color fill, Color border);
  void selectFont(const Font& font);

  HDC dc_ = nullptr;
  std::map<Color, HBRUSH> brushes_;
  std::map<Color, HPEN> pens_;
  std::map<Font, HFONT> fonts_;
  HGDIOBJ oldFont_ = nullptr;
  double scale_ = 1;
};

}  // namespace winui
