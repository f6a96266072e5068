// The toolkit's small value types: colours, rectangles and fonts. They are plain values, so the
// launcher's portable layout arithmetic uses them on every build; only the conversion to a Windows
// RECT needs the system headers.
#pragma once

#include <cmath>
#include <compare>
#include <cstdint>
#include <string>

#ifdef _WIN32
#include "winui/win32.h"
#endif

namespace winui {

struct Color {
  std::uint8_t R = 0;
  std::uint8_t G = 0;
  std::uint8_t B = 0;

  // The Windows colour value (COLORREF).
  constexpr std::uint32_t ref() const noexcept {
    return static_cast<std::uint32_t>(R) | static_cast<std::uint32_t>(G) << 8 | static_cast<std::uint32_t>(B) << 16;
  }
  auto operator<=>(const Color&) const = default;
};

constexpr Color RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept { return Color{r, g, b}; }

// Left, top, width and height in pixels.
struct Rect {
  int X = 0;
  int Y = 0;
  int W = 0;
  int H = 0;

  // Left and top edges are inside, right and bottom edges outside.
  constexpr bool Contains(int x, int y) const noexcept { return X <= x && x < X + W && Y <= y && y < Y + H; }
  constexpr Rect Inset(int n) const noexcept { return Rect{X + n, Y + n, W - 2 * n, H - 2 * n}; }
#ifdef _WIN32
  constexpr RECT win() const noexcept { return RECT{X, Y, X + W, Y + H}; }
#endif
  auto operator<=>(const Rect&) const = default;
};

// A length in layout pixels as device pixels at a scale (device pixels per layout pixel).
inline int Scaled(int n, double scale) { return static_cast<int>(std::lround(n * scale)); }

// A rectangle in device pixels at a scale: each edge is rounded on its own, so rectangles that
// touch in the layout touch on the device too.
inline Rect Scaled(Rect r, double scale) {
  const int left = Scaled(r.X, scale);
  const int top = Scaled(r.Y, scale);
  return Rect{left, top, Scaled(r.X + r.W, scale) - left, Scaled(r.Y + r.H, scale) - top};
}

// The layout pixel that a device pixel shows at a scale: the one whose span, as Scaled places it,
// holds the device pixel. A point is thus inside a rectangle exactly where Scaled(Rect) draws it,
// which dividing by the scale and rounding down misses where an edge's position was rounded up.
inline int Unscaled(int pixel, double scale) {
  int layout = static_cast<int>(std::floor(pixel / scale));
  while (Scaled(layout + 1, scale) <= pixel) ++layout;
  while (Scaled(layout, scale) > pixel) --layout;
  return layout;
}

// Fonts are compared field by field; they key the canvas's font cache.
struct Font {
  std::string Face;  // empty: the default face
  int Size = 0;      // character height in pixels; 0 or less: 16
  bool Bold = false;

  auto operator<=>(const Font&) const = default;
};

}  // namespace winui
