// Durations against 128-bit arithmetic: for texts made of whole numbers with units, the parser
// accepts exactly the sums that fit a signed 64-bit count of nanoseconds, and gives that sum.
// Every accepted duration prints to a text that parses back to it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/duration.h"
#include "fuzz_check.h"

namespace {

using Wide = __int128;

std::optional<Wide> unitOf(std::string_view unit) {
  if (unit == "ns") return 1;
  if (unit == "us" || unit == "\xC2\xB5s" || unit == "\xCE\xBCs") return 1000;
  if (unit == "ms") return 1000000;
  if (unit == "s") return Wide{1000000000};
  if (unit == "m") return Wide{60} * 1000000000;
  if (unit == "h") return Wide{3600} * 1000000000;
  return std::nullopt;
}

// The exact value of [+-](digits unit)+, held at kHuge past the 64-bit range; none for any
// other form (fractions included, which the parser rounds).
std::optional<Wide> exact(std::string_view text) {
  // Far past 2^63, yet times the largest unit still far below what 128 bits hold.
  constexpr Wide kHuge = Wide{1} << 80;
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  Wide total = 0;
  while (!text.empty()) {
    Wide value = 0;
    std::size_t digits = 0;
    for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
      value = value > kHuge ? value : value * 10 + (text[digits] - '0');
    }
    if (digits == 0) return std::nullopt;
    text.remove_prefix(digits);
    std::size_t length = 0;
    while (length < text.size() && !(text[length] >= '0' && text[length] <= '9') && text[length] != '.') ++length;
    const auto unit = unitOf(text.substr(0, length));
    if (!unit) return std::nullopt;
    text.remove_prefix(length);
    total += value > kHuge ? kHuge : value * *unit;
    if (total > kHuge) total = kHuge;
  }
  return negative ? -total : total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = base::parseDuration(text);
  if (const auto want = exact(text); want && text != "0" && text != "-0" && text != "+0") {
    const bool fits = *want >= INT64_MIN && *want <= INT64_MAX;
    FUZZ_CHECK(parsed.has_value() == fits);
    if (fits) FUZZ_CHECK(static_cast<Wide>(parsed->count()) == *want);
  }
  if (parsed) {
    const auto again = base::parseDuration(base::formatDuration(*parsed));
    FUZZ_CHECK(again && *again == *parsed);
  }
  return 0;
}
