/*
 * Parses address texts into 16 bytes and checks which of them also have a four-byte IPv4 form.
 * Dotted texts and IPv6 texts with the ::ffff: prefix both have one.
 */
#include "base/ip.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(IP, ParsesAndTellsTheIPv4Form) {
  struct Case {
    std::string text;
    bool parses;
    bool hasIPv4Form;
  } cases[] = {
      {"100.64.0.1", true, true},
      {"0.0.0.0", true, true},
      {"255.255.255.255", true, true},
      {"100.64.0.999", false, false},
      {"256.1.1.1", false, false},
      {"1.2.3", false, false},
      {"1.2.3.4.5", false, false},
      {"01.2.3.4", false, false},
      {"1.2.3.4 ", false, false},
      {"", false, false},
      {"fd7a:115c:a1e0::1", true, false},
      {"::1", true, false},
      {"::", true, false},
      {"::ffff:100.64.0.1", true, true},
      {"::FFFF:6440:0001", true, true},
      {"0:0:0:0:0:ffff:1.2.3.4", true, true},
      {"1:2:3:4:5:6:7:8", true, false},
      {"1:2:3:4:5:6:7:8:9", false, false},
      {"1::2::3", false, false},
      {"1:2:3:4:5:6:7::8", false, false},
      {"12345::1", false, false},
      {"::1:", false, false},
      {":1::", false, false},
      {"::ffff:1.2.3.256", false, false},
      {"[::1]", false, false},
      {"fe80::1%eth0", false, false},
  };
  for (const auto& c : cases) {
    const auto parsed = parseIP(c.text);
    EXPECT_EQ(parsed.has_value(), c.parses) << c.text;
    // The && keeps a failed parse from being dereferenced.
    EXPECT_EQ(parsed && ipv4Form(*parsed).has_value(), c.hasIPv4Form) << c.text;
  }
}

TEST(IP, BytesLandInPlace) {
  const auto v6 = parseIP("1:2::ff00:7");
  ASSERT_TRUE(v6);
  // Four groups are written, so the double colon fills the other four with eight zero bytes.
  EXPECT_EQ(*v6, (IPAddress{0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0, 0, 7}));
  const auto v4 = parseIP("100.64.0.1");
  ASSERT_TRUE(v4);
  EXPECT_EQ(*ipv4Form(*v4), (std::array<std::uint8_t, 4>{100, 64, 0, 1}));
}

}  // namespace
}  // namespace base
