#include "launcherui/art.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace launcherui {
namespace {

struct Pixel {
  int r, g, b;
  bool operator==(const Pixel&) const = default;
};

std::string show(const Pixel& p) {
  return "(" + std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + ")";
}

Pixel at(const Picture& picture, int x, int y) {
  const std::size_t i =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.W) + static_cast<std::size_t>(x)) * 4;
  return {picture.Pix[i], picture.Pix[i + 1], picture.Pix[i + 2]};
}

constexpr Pixel kSkyTop{255, 201, 140};
constexpr Pixel kHole{16, 35, 58};
constexpr Pixel kWhite{255, 255, 255};

// Each channel moved 80 % of the way to the text panel's dark blue, as the last step does.
Pixel shaded(Pixel p) {
  const auto toward = [](int v, int target) { return static_cast<int>((target - v) * 0.8 + v); };
  return {toward(p.r, 10), toward(p.g, 32), toward(p.b, 62)};
}

TEST(Banner, KnownPixelsAtTheWindowSize) {
  const Picture banner = Banner(780, 330);
  ASSERT_EQ(banner.W, 780);
  ASSERT_EQ(banner.H, 330);
  ASSERT_EQ(banner.Pix.size(), 780u * 330u * 4u);
  struct Probe {
    const char* what;
    int x, y;
    Pixel want;
  };
  const Probe probes[] = {
      {"sky at the top left", 0, 0, kSkyTop},
      {"the hole", 300, 261, kHole},
      {"the far hill's peak, over the sun", 210, 100, {143, 180, 217}},
      {"the sun's top beside the peak", 200, 100, {255, 241, 201}},
      {"a sea glint", 200, 214, {191, 230, 251}},
      {"the flag's middle row", 340, 222, {242, 165, 22}},
      {"the flagpole", 319, 240, kWhite},
      {"the balloon", 290, 50, {229, 72, 77}},
      {"the basket", 290, 100, {122, 75, 42}},
      {"the ball", 524, 94, kWhite},
      {"the first dot of the ball's flight", 440, 120, kWhite},
      // Only every sixth sample of the flight is drawn.
      {"a gap in the flight, where the sky shows", 443, 114, {255, 215, 165}},
      {"rough under the text panel, shaded", 10, 320, shaded({60, 158, 82})},
      {"the palm trunk's foot, shaded too", 86, 302, shaded({122, 75, 42})},
      {"right of the text panel, not shaded", 500, 320, {60, 158, 82}},
  };
  for (const Probe& p : probes) {
    EXPECT_EQ(at(banner, p.x, p.y), p.want) << p.what << ": got " << show(at(banner, p.x, p.y));
  }
  for (std::size_t i = 3; i < banner.Pix.size(); i += 4) ASSERT_EQ(banner.Pix[i], 255) << "alpha at byte " << i;
}

// The balloon band's stroke reaches its end point (t = 1): one pixel beyond the second-to-last
// sample's reach is white only because the last sample lies exactly on (312, 62).
TEST(Banner, StrokeTouchesItsEndPoint) {
  const Picture banner = Banner(780, 330);
  EXPECT_EQ(at(banner, 313, 61), kWhite);
  EXPECT_NE(at(banner, 315, 61), kWhite);
}

// Unequal scales stretch the design; nothing is written outside the picture (the sanitizers
// watch the writes), and tiny sizes still work.
TEST(Banner, OtherSizes) {
  const Picture tall = Banner(390, 660);  // half as wide, twice as high
  ASSERT_EQ(tall.Pix.size(), 390u * 660u * 4u);
  EXPECT_EQ(at(tall, 150, 522), kHole) << "the hole at design (300, 261)";
  EXPECT_EQ(at(tall, 0, 0), kSkyTop);
  EXPECT_EQ(at(tall, 5, 655), shaded({60, 158, 82}));

  for (const auto& [w, h] : {std::pair{1, 1}, {3, 500}, {1000, 7}, {2000, 40}}) {
    const Picture small = Banner(w, h);
    EXPECT_EQ(small.Pix.size(), static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4u);
  }
  EXPECT_TRUE(Banner(0, 330).Pix.empty());
  EXPECT_TRUE(Banner(780, -1).Pix.empty());
}

}  // namespace
}  // namespace launcherui
