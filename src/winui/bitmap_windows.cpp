/*
 * Checks that an image's pixels cover its stated size, then copies them into a tightly packed,
 * top-down buffer with a matching header. A failed check returns the default bitmap, whose empty
 * buffer Canvas::Image skips.
 */
#include "winui/bitmap.h"

namespace winui {

namespace {

bool coversSize(const RGBAImage& image) {
  if (image.W <= 0 || image.H <= 0) return false;
  const std::ptrdiff_t row = std::ptrdiff_t{4} * image.W;
  if (image.Stride < row) return false;
  // The last row needs no padding: 2 × 3 pixels with a stride of 12 need 12 × 2 + 8 = 32 bytes,
  // not 36.
  const std::ptrdiff_t needed = image.Stride * (image.H - 1) + row;
  return needed <= static_cast<std::ptrdiff_t>(image.Pix.size());
}

}  // namespace

Bitmap NewBitmap(const RGBAImage& image) {
  Bitmap bitmap;
  if (!coversSize(image)) return bitmap;
  bitmap.W = image.W;
  bitmap.H = image.H;
  BITMAPINFOHEADER& header = bitmap.info.bmiHeader;
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = image.W;
  header.biHeight = -image.H;  // negative: rows run top-down
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = BI_RGB;

  const auto width = static_cast<size_t>(image.W);
  const auto height = static_cast<size_t>(image.H);
  const auto stride = static_cast<size_t>(image.Stride);
  bitmap.bgra.resize(4 * width * height);
  for (size_t y = 0; y < height; ++y) {
    const std::uint8_t* from = image.Pix.data() + y * stride;
    std::uint8_t* to = bitmap.bgra.data() + 4 * width * y;
    for (size_t x = 0; x < width; ++x, from += 4, to += 4) {
      // Red and blue trade places: 10, 20, 30, 40 becomes 30, 20, 10, 255.
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
      to[3] = 255;
    }
  }
  return bitmap;
}

}  // namespace winui
