/*
 * Checks conversion between duration texts and nanosecond counts in both directions. Rows of
 * accepted texts go through parseDuration, malformed ones must come back as errors, and each text
 * written by formatDuration is parsed again to show that nothing was lost.
 */
#include "base/duration.h"

#include <gtest/gtest.h>

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(ParseDuration, ReadsUnitsFractionsAndSigns) {
  struct Case {
    std::string text;
    std::chrono::nanoseconds want;
  } cases[] = {
      {"90s", 90s},
      {"2m", 2min},
      {"1h30m", 90min},
      {"1.5s", 1500ms},
      {".5s", 500ms},
      {"1.s", 1s},
      {"300ms", 300ms},
      {"1us", 1us},
      {"1\xC2\xB5s", 1us},  // micro sign
      {"1\xCE\xBCs", 1us},  // Greek mu
      {"10ns", 10ns},
      {"0", 0ns},
      {"-0", 0ns},
      {"+5s", 5s},
      {"-1m30s", -90s},
      {"1h1m1s1ms1us1ns", 1h + 1min + 1s + 1ms + 1us + 1ns},
      {"0.1h", 6min},
      {"9223372036854775807ns", std::chrono::nanoseconds(INT64_MAX)},
      {"-9223372036854775808ns", std::chrono::nanoseconds(INT64_MIN)},
  };
  for (const auto& c : cases) {
    const auto got = parseDuration(c.text);
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a good result.
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(ParseDuration, RefusesWhatIsNotADuration) {
  // Only zero may go without a unit, so "90" fails here while "0" parses. The row that adds
  // 9223372036854775808ns twice sums to 2^64, which would wrap to 0 in 64-bit arithmetic.
  for (const std::string text :
       {"", "-", "90", "1", "s", ".s", "1x", "1sm", "1 s", " 1s", "1s ", "1h-5m", "9223372036854775808ns", "3000000h",
        "9223372036854775808ns9223372036854775808ns", "-9223372036854775808ns1ns"}) {
    EXPECT_FALSE(parseDuration(text).has_value()) << text;
  }
  EXPECT_EQ(parseDuration("5d").error().message(), "unidade desconhecida \"d\" na duração \"5d\"");
}

TEST(FormatDuration, WritesLikeGo) {
  struct Case {
    std::chrono::nanoseconds in;
    std::string want;
  } cases[] = {
      {0ns, "0s"},
      {90s, "1m30s"},
      {1h, "1h0m0s"},
      {90ms, "90ms"},
      {1500ms, "1.5s"},
      {1us + 500ns, "1.5\xC2\xB5s"},
      {250ns, "250ns"},
      {-90s, "-1m30s"},
      {26h + 3min + 4s + 5ms, "26h3m4.005s"},
      {std::chrono::nanoseconds(INT64_MIN), "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatDuration(c.in), c.want);
    // INT64_MIN has no positive counterpart in 64 bits, so neither direction may simply negate it.
    EXPECT_EQ(parseDuration(c.want).value(), c.in) << c.want;
  }
}

}  // namespace
}  // namespace base
