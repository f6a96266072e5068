/*
 * Repaints a window, copies its client area through a memory bitmap into RGBA bytes, and encodes
 * such bytes as a PNG built wholly in memory before the file is opened. Capture and WritePNG meet
 * only in Picture, whose rgba must hold 4 * W * H bytes. When no bitmap can be made the picture
 * stays 0 by 0, which WritePNG refuses. The PNG helpers nest: rows go into a zlib stream, the
 * stream into a chunk, the chunks into one buffer.
 */
#include "screenshot.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

#include "base/format.h"

namespace screenshot {

winui::Color Picture::At(int x, int y) const {
  // A point outside the picture yields a default Color, not an out-of-range read.
  if (x < 0 || y < 0 || x >= W || y >= H) return {};
  // With W = 10, the point (3, 2) starts at byte 4 * (2 * 10 + 3) = 92.
  const size_t at = 4 * (static_cast<size_t>(y) * static_cast<size_t>(W) + static_cast<size_t>(x));
  return winui::RGB(rgba[at], rgba[at + 1], rgba[at + 2]);
}

Picture Capture(HWND hwnd) {
  // Wine may swap the window's surface for a blank one when the window moves or changes focus;
  // painting again right now makes sure the surface holds a frame.
  RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  Picture picture;
  RECT client{};
  GetClientRect(hwnd, &client);
  const int width = static_cast<int>(client.right);
  const int height = static_cast<int>(client.bottom);
  if (width <= 0 || height <= 0) return picture;

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // The negative height stores the rows top to bottom, as Picture keeps them; a positive one would
  // turn the image upside down.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  // At 32 bits a pixel rows need no padding, so the copy loop can run over them as one block.
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(hwnd);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (memory != nullptr && dib != nullptr) {
    HGDIOBJ old = SelectObject(memory, dib);
    BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    // GDI may batch calls, so the copy must be finished before bits is read directly.
    GdiFlush();
    picture.W = width;
    picture.H = height;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    picture.rgba.resize(4 * count);
    const auto* from = static_cast<const std::uint8_t*>(bits);
    for (size_t i = 0; i < count; ++i) {
      // The bitmap holds blue, green, red and an unused byte: red and blue trade places, and alpha
      // is set opaque.
      picture.rgba[4 * i] = from[4 * i + 2];
      picture.rgba[4 * i + 1] = from[4 * i + 1];
      picture.rgba[4 * i + 2] = from[4 * i];
      picture.rgba[4 * i + 3] = 255;
    }
    // A bitmap cannot be deleted while selected into a DC, so the old one goes back first.
    SelectObject(memory, old);
  }
  if (dib != nullptr) DeleteObject(dib);
  if (memory != nullptr) DeleteDC(memory);
  ReleaseDC(hwnd, screen);
  return picture;
}

namespace {

std::uint32_t crc32(const std::uint8_t* data, size_t size, std::uint32_t crc = 0) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void putBig32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void chunk(std::vector<std::uint8_t>& out, const char* kind, const std::vector<std::uint8_t>& data) {
  // The length counts data alone, while the CRC also covers the four kind bytes, hence start is
  // taken after the length.
  putBig32(out, static_cast<std::uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), kind, kind + 4);
  out.insert(out.end(), data.begin(), data.end());
  putBig32(out, crc32(out.data() + start, out.size() - start));
}

// A zlib stream of stored deflate blocks.
std::vector<std::uint8_t> zlibStored(const std::vector<std::uint8_t>& raw) {
  std::vector<std::uint8_t> out{0x78, 0x01};
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (std::uint8_t byte : raw) {
    // Adler-32 sums: the modulus keeps each below 65536, so both fit the final 32-bit word.
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  size_t at = 0;
  // A stored block holds at most 65535 bytes: 70000 become 65535 with flag 0, then 4465 with flag
  // 1. Testing at the end gives empty input its one final block.
  do {
    const size_t size = std::min<size_t>(raw.size() - at, 65535);
    const bool last = at + size == raw.size();
    out.push_back(last ? 1 : 0);
    const auto length = static_cast<std::uint16_t>(size);
    const auto inverse = static_cast<std::uint16_t>(~length);
    out.insert(out.end(), {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                           static_cast<std::uint8_t>(inverse), static_cast<std::uint8_t>(inverse >> 8)});
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
               raw.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
  } while (at < raw.size());
  putBig32(out, b << 16 | a);
  return out;
}

}  // namespace

base::Error WritePNG(const Picture& picture, const std::string& path) {
  if (picture.W <= 0 || picture.H <= 0) return base::errors::New("screenshot: empty picture");
  const auto width = static_cast<size_t>(picture.W);
  std::vector<std::uint8_t> raw;
  raw.reserve((4 * width + 1) * static_cast<size_t>(picture.H));
  for (size_t y = 0; y < static_cast<size_t>(picture.H); ++y) {
    raw.push_back(0);  // no filter
    const auto row = picture.rgba.begin() + static_cast<std::ptrdiff_t>(4 * width * y);
    raw.insert(raw.end(), row, row + static_cast<std::ptrdiff_t>(4 * width));
  }
  std::vector<std::uint8_t> header;
  putBig32(header, static_cast<std::uint32_t>(picture.W));
  putBig32(header, static_cast<std::uint32_t>(picture.H));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA

  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", zlibStored(raw));
  chunk(png, "IEND", {});

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) return base::Errorf("screenshot: não foi possível criar %q", path);
  if (std::fwrite(png.data(), 1, png.size(), file.get()) != png.size()) {
    return base::Errorf("screenshot: falha ao gravar %q", path);
  }
  // Closing flushes buffered bytes, so a write error may surface only here; release keeps the
  // pointer from closing the file twice.
  if (std::fclose(file.release()) != 0) return base::Errorf("screenshot: falha ao gravar %q", path);
  return {};
}

}  // namespace screenshot
