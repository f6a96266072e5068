// 32-bit images prepared once for fast transfer to a device context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "winui/win32.h"

namespace winui {

// A view of an 8-bit RGBA image: Stride bytes per row, rows top to bottom.
struct RGBAImage {
  int W = 0;
  int H = 0;
  std::ptrdiff_t Stride = 0;
  std::span<const std::uint8_t> Pix;
};

// Pixels in the order blue, green, red, 255, rows top-down, each row exactly 4 × W bytes, and the
// header that describes them to StretchDIBits.
struct Bitmap {
  int W = 0;
  int H = 0;
  BITMAPINFO info{};
  std::vector<std::uint8_t> bgra;
};

// Converts once: colour is taken as stored (premultiplied RGBA) and every pixel becomes opaque.
// An image whose pixels do not cover its size gives an empty bitmap.
Bitmap NewBitmap(const RGBAImage& image);

}  // namespace winui
