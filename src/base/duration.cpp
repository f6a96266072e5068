/*
 * Converts between duration texts and nanosecond counts. Both directions work on an unsigned
 * magnitude and handle the sign separately, because the lowest 64-bit count has no positive
 * counterpart. Parsing eats its view from the front: the number helpers take the view by reference
 * and drop what they read, so each round takes an integer, a fraction and a unit in that order and
 * adds their product to a total. Formatting goes the other way, peeling decimal digits and then
 * sixties off the magnitude.
 */
#include "base/duration.h"

#include <cstdint>
#include <optional>

#include "base/format.h"

namespace base {
namespace {

constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;  // the magnitude of the most negative duration

constexpr std::uint64_t kNanosecond = 1;
constexpr std::uint64_t kMicrosecond = 1000 * kNanosecond;
constexpr std::uint64_t kMillisecond = 1000 * kMicrosecond;
constexpr std::uint64_t kSecond = 1000 * kMillisecond;
constexpr std::uint64_t kMinute = 60 * kSecond;
constexpr std::uint64_t kHour = 60 * kMinute;

// The whole unit must match, case included, so "H" or "hr" gives nullopt.
std::optional<std::uint64_t> unitValue(std::string_view unit) {
  if (unit == "ns") return kNanosecond;
  if (unit == "us" || unit == "\xC2\xB5s" || unit == "\xCE\xBCs") return kMicrosecond;  // micro sign, Greek mu
  if (unit == "ms") return kMillisecond;
  if (unit == "s") return kSecond;
  if (unit == "m") return kMinute;
  if (unit == "h") return kHour;
  return std::nullopt;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits at the start of text; nullopt when their value passes kLimit.
std::optional<std::uint64_t> leadingInteger(std::string_view& text) {
  std::uint64_t value = 0;
  std::size_t i = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    // Keeps the multiplication from wrapping: the largest value let through grows to at most
    // 9223372036854775809, which the test after the addition rejects.
    if (value > kLimit / 10) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (value > kLimit) return std::nullopt;
  }
  // With no digit at the start nothing is removed and the result is 0, so the caller compares
  // lengths to tell "0.5h" from ".5h".
  text.remove_prefix(i);
  return value;
}

// Digits after a decimal point as value / scale; digits past what 63 bits hold are read and dropped.
struct Fraction {
  std::uint64_t value = 0;
  double scale = 1;
};

Fraction leadingFraction(std::string_view& text) {
  Fraction fraction;
  bool overflow = false;
  std::size_t i = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    if (overflow) continue;
    // From here on the loop only steps over digits, so that the unit is still found right after
    // them.
    if (fraction.value > (kLimit - 1) / 10) {
      overflow = true;
      continue;
    }
    const std::uint64_t next = fraction.value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (next > kLimit) {
      overflow = true;
      continue;
    }
    fraction.value = next;
    fraction.scale *= 10;
  }
  text.remove_prefix(i);
  return fraction;
}

// The fraction of value / 10^precision without trailing zeros (".25"), or nothing when it is zero;
// value keeps the integer part.
std::string fractionDigits(std::uint64_t& value, int precision) {
  std::string digits;
  bool significant = false;
  // Digits come out lowest first, hence the insertion at the front; zeros are skipped until the
  // first other digit. With precision 6, 1500000 gives ".5" and leaves 1 in value.
  for (int i = 0; i < precision; ++i) {
    const auto digit = static_cast<char>('0' + value % 10);
    significant = significant || digit != '0';
    if (significant) digits.insert(digits.begin(), digit);
    value /= 10;
  }
  return significant ? "." + digits : std::string();
}

}  // namespace

Result<std::chrono::nanoseconds> parseDuration(std::string_view text) {
  const std::string_view original = text;
  const auto invalid = [&] { return fail(Errorf("duração inválida: %q", original)); };
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Zero is the one number that needs no unit; the sign is already gone, so "-0" passes too.
  if (text == "0") return std::chrono::nanoseconds(0);
  if (text.empty()) return invalid();
  std::uint64_t total = 0;
  while (!text.empty()) {
    if (!(text[0] == '.' || isDigit(text[0]))) return invalid();
    const std::size_t before = text.size();
    auto value = leadingInteger(text);
    if (!value) return invalid();
    const bool hasInteger = text.size() != before;
    Fraction fraction;
    bool hasFraction = false;
    if (!text.empty() && text[0] == '.') {
      text.remove_prefix(1);
      const std::size_t afterPoint = text.size();
      fraction = leadingFraction(text);
      hasFraction = text.size() != afterPoint;
    }
    // "1.s" and ".5s" are fine, a point with no digits on either side is not.
    if (!hasInteger && !hasFraction) return invalid();

    // The unit runs up to the next digit or point, which is how "1h30m" splits into "1h" and
    // "30m".
    std::size_t unitLength = 0;
    while (unitLength < text.size() && text[unitLength] != '.' && !isDigit(text[unitLength])) ++unitLength;
    if (unitLength == 0) return fail(Errorf("duração sem unidade: %q", original));
    const auto unit = unitValue(text.substr(0, unitLength));
    if (!unit) return fail(Errorf("unidade desconhecida %q na duração %q", text.substr(0, unitLength), original));
    text.remove_prefix(unitLength);

    // Dividing first avoids a wrapped product: for hours the quotient is 2562047, so "2562048h" is
    // refused here.
    if (*value > kLimit / *unit) return invalid();
    *value *= *unit;
    if (fraction.value > 0) {
      // Double precision keeps fractions of an hour exact to the nanosecond.
      *value += static_cast<std::uint64_t>(static_cast<double>(fraction.value) *
                                           (static_cast<double>(*unit) / fraction.scale));
      if (*value > kLimit) return invalid();
    }
    // Checked before adding: two terms of 2^63 would wrap the sum to zero.
    if (*value > kLimit - total) return invalid();
    total += *value;
  }
  // Only a negative total may reach 2^63; negating it unsigned and then casting gives the lowest
  // count without signed overflow.
  if (negative) return std::chrono::nanoseconds(static_cast<std::int64_t>(0 - total));
  if (total > kLimit - 1) return invalid();
  return std::chrono::nanoseconds(static_cast<std::int64_t>(total));
}

std::string formatDuration(std::chrono::nanoseconds duration) {
  const std::int64_t count = duration.count();
  std::uint64_t magnitude = static_cast<std::uint64_t>(count);
  // Unsigned negation also works for the lowest count, whose signed negation would overflow.
  if (count < 0) magnitude = 0 - magnitude;
  std::string text;
  if (magnitude == 0) return "0s";
  if (magnitude < kSecond) {
    // Below a second the unit shrinks so that the number stays readable: "1.5ms", "250ns".
    std::string unit = "ms";
    int precision = 6;
    if (magnitude < kMicrosecond) {
      unit = "ns", precision = 0;
    } else if (magnitude < kMillisecond) {
      unit = "\xC2\xB5s", precision = 3;
    }
    // Must run before the number is printed, since it cuts magnitude down to the integer part.
    const std::string fraction = fractionDigits(magnitude, precision);
    text = std::to_string(magnitude) + fraction + unit;
  } else {
    const std::string fraction = fractionDigits(magnitude, 9);
    // For 3600 seconds this gives "0s", then "0m" and "1h" go in front; once minutes or hours
    // appear, the smaller parts stay even when zero.
    text = std::to_string(magnitude % 60) + fraction + "s";
    magnitude /= 60;
    if (magnitude > 0) {
      text = std::to_string(magnitude % 60) + "m" + text;
      magnitude /= 60;
      if (magnitude > 0) text = std::to_string(magnitude) + "h" + text;
    }
  }
  return count < 0 ? "-" + text : text;
}

}  // namespace base
