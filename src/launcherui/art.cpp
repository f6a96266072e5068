/*
 * Computes the banner in two stages: landscape() gives each pixel its background colour, then
 * Banner() lays the props over it through Painter. Shapes are written in design units, and Painter
 * converts between those and pixels, so the same coordinates serve any size. A later shape
 * replaces an earlier one, which makes the order of calls the stacking order; only the shaded
 * corner at the end reads back what is already there.
 */
#include "launcherui/art.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>

namespace launcherui {

namespace {

struct RGB {
  std::uint8_t r, g, b;
};

constexpr RGB kSun{255, 241, 201};
constexpr RGB kFarHills{143, 180, 217};
constexpr RGB kNearHills{111, 152, 196};
constexpr RGB kSea{58, 160, 216};
constexpr RGB kGlint{191, 230, 251};
constexpr RGB kSand{243, 213, 143};
constexpr RGB kFairway{95, 196, 106};
constexpr RGB kRough{60, 158, 82};
constexpr RGB kGreen{143, 224, 127};
constexpr RGB kWood{122, 75, 42};
constexpr RGB kFronds{47, 138, 67};
constexpr RGB kWhite{255, 255, 255};
constexpr RGB kFlag{242, 165, 22};
constexpr RGB kHole{16, 35, 58};
constexpr RGB kBalloon{229, 72, 77};
constexpr RGB kShadeTarget{10, 32, 62};

struct Point {
  double x, y;
};

// Points run left to right by x, from 0 to the full design width, so outlineHeight() finds a
// segment for each column.
constexpr std::array<Point, 8> kFarOutline{
    {{0, 168}, {70, 118}, {130, 150}, {210, 96}, {300, 158}, {380, 122}, {460, 160}, {780, 160}}};
constexpr std::array<Point, 6> kNearOutline{{{0, 182}, {90, 146}, {170, 170}, {250, 138}, {340, 176}, {780, 176}}};

struct Glint {
  double from, to, y;
};
constexpr std::array<Glint, 4> kGlints{{{40, 120, 206}, {180, 250, 214}, {300, 360, 208}, {420, 470, 220}}};

constexpr double kDesignW = 780;
constexpr double kDesignH = 330;

// Height of a hill outline at fx, between the two points around it.
double outlineHeight(std::span<const Point> outline, double fx) {
  // Starts at the second point, so there is always one before it to interpolate from.
  for (std::size_t i = 1; i < outline.size(); ++i) {
    if (outline[i].x >= fx) {
      const Point a = outline[i - 1];
      const Point b = outline[i];
      // Linear interpolation: on the far outline, fx 35 lies halfway between (0, 168) and (70,
      // 118), which gives 143.
      return a.y + (b.y - a.y) * ((fx - a.x) / (b.x - a.x));
    }
  }
  return outline.back().y;
}

double squared(double v) { return v * v; }

// Draws in design units; every write outside the picture is dropped.
class Painter {
 public:
  // Reads the picture's size once, so W and H must be set before a Painter is made.
  explicit Painter(Picture& picture) : pic_(picture), sx_(picture.W / kDesignW), sy_(picture.H / kDesignH) {}

  // Samples at the pixel's centre: in a picture 390 wide the scale is 0.5, and column 0 stands for
  // design x 1.0.
  double fx(int x) const { return (x + 0.5) / sx_; }
  double fy(int y) const { return (y + 0.5) / sy_; }
  int px(double design) const { return static_cast<int>(design * sx_); }
  int py(double design) const { return static_cast<int>(design * sy_); }
  double sx() const { return sx_; }
  int w() const { return pic_.W; }
  int h() const { return pic_.H; }

  void set(int x, int y, RGB c) {
    if (x < 0 || y < 0 || x >= pic_.W || y >= pic_.H) return;
    std::uint8_t* p = &pic_.Pix[offset(x, y)];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = 255;
  }

  // Unlike set(), this has no bounds check, so the caller must stay inside the picture, as area()
  // does by clipping.
  RGB get(int x, int y) const {
    const std::uint8_t* p = &pic_.Pix[offset(x, y)];
    return {p[0], p[1], p[2]};
  }

  std::size_t offset(int x, int y) const {
    // Widened before multiplying, so a large picture does not overflow int.
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(pic_.W) + static_cast<std::size_t>(x)) * 4;
  }

  // Rows and columns from the design rectangle's truncated pixel edges, clipped to the picture.
  template <class Pick>
  void area(double left, double top, double right, double bottom, Pick pick) {
    // The right and bottom edges are exclusive, so rectangles that share an edge do not overlap.
    const int y1 = std::min(py(bottom), h());
    const int x1 = std::min(px(right), w());
    for (int y = std::max(py(top), 0); y < y1; ++y) {
      for (int x = std::max(px(left), 0); x < x1; ++x) pick(x, y);
    }
  }

  void disc(RGB c, double cx, double cy, double r) {
    const int y0 = std::max(0, py(cy - r));
    // px() and py() truncate, so one more row and column are taken to cover the rim; the test
    // below decides which pixels belong.
    const int y1 = std::min(h(), py(cy + r) + 1);
    const int x0 = std::max(0, px(cx - r));
    const int x1 = std::min(w(), px(cx + r) + 1);
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        // Measured in design units, so unequal scales turn the disc into an ellipse, in line with
        // the rest of the stretched picture.
        if (squared((fx(x) - cx) / r) + squared((fy(y) - cy) / r) < 1) set(x, y, c);
      }
    }
  }

  // A quadratic Bézier curve as discs at 61 samples, every `step`-th of them; the last sample
  // lies exactly on p2.
  void stroke(RGB c, Point p0, Point p1, Point p2, double r, int step = 1) {
    // `step` must divide 60 for the last disc to land on p2.
    for (int i = 0; i <= 60; i += step) {
      const double t = i / 60.0;
      const double u = 1 - t;
      disc(c, u * u * p0.x + 2 * t * u * p1.x + t * t * p2.x, u * u * p0.y + 2 * t * u * p1.y + t * t * p2.y, r);
    }
  }

 private:
  Picture& pic_;
  const double sx_;
  const double sy_;
};

RGB landscape(double fx, double fy) {
  // The sky's gradient runs from the top down to the horizon at 196: at fy 98, m is 0.5 and the
  // colour is 255, 213, 162.
  const double m = std::min(1.0, fy / 196);
  RGB c{255, static_cast<std::uint8_t>(201 + 25 * m), static_cast<std::uint8_t>(140 + 44 * m)};
  if (squared((fx - 210) / 54) + squared((fy - 150) / 54) < 1) c = kSun;
  // y grows downwards, so a larger fy lies below the ridge. Each later test overrides the ones
  // before, from the far scenery to the near.
  if (fy > outlineHeight(kFarOutline, fx)) c = kFarHills;
  if (fy > outlineHeight(kNearOutline, fx)) c = kNearHills;
  if (fy > 196) {
    c = kSea;
    for (const Glint& g : kGlints) {
      if (g.from <= fx && fx <= g.to && std::abs(fy - g.y) < 1.5) c = kGlint;
    }
  }
  // Runs from 0 to 2π across the width, so the wavy edges below keep their shape at any size.
  const double e = std::numbers::pi * (2 * (fx / kDesignW));
  // The shore swings 6 units either side of 230, between 224 and 236.
  if (fy > 230 + 6 * std::sin(e * 1.2)) c = kSand;
  if (fy > 246 + 8 * std::sin(1.1 * e + 0.5)) c = kFairway;
  if (fy > 284 + 8 * std::sin(1 + e)) c = kRough;
  if (squared((fx - 300) / 70) + squared((fy - 262) / 13) < 1) c = kGreen;
  // The factor 0.125 is one over the half-height of 8, so this ellipse spans 284 to 300.
  if (squared((fx - 380) / 34) + squared((fy - 292) * 0.125) < 1) c = kSand;
  return c;
}

// Moves a channel 80% of the way to the target: 255 towards 10 gives 59. The difference is taken
// as int, so it may be negative.
std::uint8_t shade(std::uint8_t v, std::uint8_t target) { return static_cast<std::uint8_t>((target - v) * 0.8 + v); }

}  // namespace

Picture Banner(int w, int h) {
  Picture picture;
  if (w < 1 || h < 1) return picture;
  picture.W = w;
  picture.H = h;
  picture.Pix.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 0);
  Painter p(picture);

  // Covers the whole picture, and set() writes alpha 255, which is what makes each pixel opaque.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) p.set(x, y, landscape(p.fx(x), p.fy(y)));
  }

  p.stroke(kWood, {86, 300}, {92, 250}, {104, 214}, 3.5);
  constexpr std::array<std::array<Point, 2>, 5> fronds{{{{{78, 200}, {56, 212}}},
                                                        {{{90, 190}, {70, 186}}},
                                                        {{{122, 192}, {146, 196}}},
                                                        {{{132, 206}, {150, 222}}},
                                                        {{{108, 194}, {104, 178}}}}};
  // The fronds all start at (104, 214), where the trunk's curve ends, and are drawn after it to
  // cover its tip.
  for (const auto& [p1, p2] : fronds) p.stroke(kFronds, {104, 214}, p1, p2, 4.5);

  p.area(318, 214, 321, 260, [&](int x, int y) { p.set(x, y, kWhite); });
  // The flag: a triangle pointing right, 27 units long at its middle row.
  for (int y = std::max(p.py(214), 0); y < std::min(p.py(230), h); ++y) {
    const double d = std::abs(p.fy(y) - 222);
    // The edge shrinks with the distance from row 222: at d 0 it reaches 321 + 27 = 348, at d 4
    // only 334.5, and at d 8 nothing is left.
    const int end = std::min(static_cast<int>(((8 - d) * 27 * 0.125 + 321) * p.sx()), w);
    for (int x = std::max(p.px(321), 0); x < end; ++x) p.set(x, y, kFlag);
  }
  p.disc(kHole, 300, 261, 4);

  // The rectangle is the ellipse's bounding box, 290 ± 22 by 62 ± 26, so no pixel outside it needs
  // testing.
  p.area(268, 36, 312, 88, [&](int x, int y) {
    if (squared((p.fx(x) - 290) / 22) + squared((p.fy(y) - 62) / 26) < 1) p.set(x, y, kBalloon);
  });
  p.stroke(kWhite, {268, 62}, {290, 74}, {312, 62}, 2);
  p.stroke(kWood, {278, 84}, {281, 90}, {284, 96}, 1);
  p.stroke(kWood, {302, 84}, {299, 90}, {296, 96}, 1);
  p.area(282, 96, 298, 106, [&](int x, int y) { p.set(x, y, kWood); });

  // Every sixth sample gives 11 discs, spaced out as a dotted trail that ends beside the larger
  // disc drawn next.
  p.stroke(kWhite, {440, 120}, {470, 60}, {520, 92}, 1.5, 6);
  p.disc(kWhite, 524, 94, 6);

  // The corner under the reminder text, darkened last, over whatever lies there.
  p.area(0, 300, 420, kDesignH * 2, [&](int x, int y) {
    // Reads the finished pixel, so anything drawn after this step would stay unshaded. The area's
    // lower bound lies past the design's height and is clipped, which takes the shade down to the
    // last row.
    const RGB c = p.get(x, y);
    p.set(x, y, {shade(c.r, kShadeTarget.r), shade(c.g, kShadeTarget.g), shade(c.b, kShadeTarget.b)});
  });
  return picture;
}

}  // namespace launcherui
