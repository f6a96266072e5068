// Pictures of a window's client area for tests and the gallery: read back what was painted and
// save it as PNG for a person to look at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/errors.h"
#include "winui/geometry.h"
#include "winui/win32.h"

namespace screenshot {

struct Picture {
  int W = 0;
  int H = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom

  winui::Color At(int x, int y) const;
};

// The client area, painted afresh; call it on the window's thread.
Picture Capture(HWND hwnd);

// An uncompressed PNG (stored deflate blocks): large, but needs no library.
base::Error WritePNG(const Picture& picture, const std::string& path);

}  // namespace screenshot
