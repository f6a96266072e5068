// The banner picture behind the logo: a golf course by the sea at sunset, drawn pixel by pixel
// from a fixed design, so it is the same on every start and needs no embedded image.
#pragma once

#include <cstdint>
#include <vector>

namespace launcherui {

// An 8-bit RGBA picture, rows top to bottom, 4 × W bytes a row.
struct Picture {
  int W = 0;
  int H = 0;
  std::vector<std::uint8_t> Pix;
};

// The banner at w × h pixels; its design is 780 × 330 units and scales to any size (unequal
// scales stretch it). Every pixel is opaque. Sizes below 1 give an empty picture.
Picture Banner(int w, int h);

}  // namespace launcherui
