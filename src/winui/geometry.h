// The toolkit's small value types: colours, rectangles and fonts.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

#include "winui/win32.h"

namespace winui {

struct Color {
  std::uint8_t R = 0;
  std::uint8_t G = 0;
  std::uint8_t B = 0;

  // The Windows colour value (COLORREF).
  constexpr COLORREF ref() const noexcept {
    return static_cast<COLORREF>(R) | static_cast<COLORREF>(G) << 8 | static_cast<COLORREF>(B) << 16;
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
  constexpr RECT win() const noexcept { return RECT{X, Y, X + W, Y + H}; }
  auto operator<=>(const Rect&) const = default;
};

// Fonts are compared field by field; they key the canvas's font cache.
struct Font {
  std::string Face;  // empty: the default face
  int Size = 0;      // character height in pixels; 0 or less: 16
  bool Bold = false;

  auto operator<=>(const Font&) const = default;
};

}  // namespace winui
