#include "base/ip.h"

namespace base {
namespace {

constexpr IPAddress kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0};

std::optional<std::array<std::uint8_t, 4>> parseDottedIPv4(std::string_view text) {
  std::array<std::uint8_t, 4> bytes{};
  std::size_t part = 0;
  std::size_t i = 0;
  while (part < 4) {
    const std::size_t start = i;
    unsigned value = 0;
    // At most three digits are read, so value stays below 1000; in 1234 the 4 is left over and
    // fails the check for a dot or the end.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3) {
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
    }
    const std::size_t digits = i - start;
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
    bytes[part++] = static_cast<std::uint8_t>(value);
    if (part < 4) {
      if (i >= text.size() || text[i] != '.') return std::nullopt;
      ++i;
    }
  }
  if (i != text.size()) return std::nullopt;
  return bytes;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<IPAddress> parseIPv6(std::string_view text) {
  IPAddress out{};
  std::size_t filled = 0;                  // bytes written so far
  std::optional<std::size_t> ellipsis;     // where "::" stood, in bytes
  std::size_t i = 0;
  // A leading "::" is taken before the loop, which rejects empty groups and so refuses a single
  // leading colon.
  if (text.starts_with("::")) {
    ellipsis = 0;
    i = 2;
    if (i == text.size()) return out;
  }
  while (i < text.size()) {
    // An IPv4 tail takes the last four bytes.
    const std::size_t groupEnd = text.find_first_of(":", i);
    const std::string_view group = text.substr(i, groupEnd == std::string_view::npos ? text.npos : groupEnd - i);
    if (group.find('.') != std::string_view::npos) {
      // The tail must be the last group and needs four free bytes, so at most six groups can
      // precede it.
      if (groupEnd != std::string_view::npos || filled > 12) return std::nullopt;
      const auto v4 = parseDottedIPv4(group);
      if (!v4) return std::nullopt;
      for (std::uint8_t b : *v4) out[filled++] = b;
      i = text.size();
      break;
    }
    // A group writes two bytes, so it may start at byte 14 at the latest; this keeps the writes
    // below inside the array.
    if (group.empty() || group.size() > 4 || filled > 14) return std::nullopt;
    unsigned value = 0;
    for (char c : group) {
      const int digit = hexDigit(c);
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    out[filled++] = static_cast<std::uint8_t>(value >> 8);
    out[filled++] = static_cast<std::uint8_t>(value & 0xff);
    i += group.size();
    if (i == text.size()) break;
    ++i;  // the ':'
    if (i < text.size() && text[i] == ':') {
      if (ellipsis) return std::nullopt;
      ellipsis = filled;
      ++i;
      if (i == text.size()) break;
    } else if (i == text.size()) {
      return std::nullopt;  // a trailing single ':'
    }
  }
  if (ellipsis) {
    if (filled == 16) return std::nullopt;  // "::" must stand for at least one group
    const std::size_t tail = filled - *ellipsis;
    // Moves the bytes after "::" to the end, last one first because source and target may overlap.
    // For 1::2, filled is 4 and the ellipsis is at 2, so bytes 2 and 3 go to 14 and 15 and the
    // next loop zeroes 2 to 13.
    for (std::size_t k = 0; k < tail; ++k) out[15 - k] = out[filled - 1 - k];
    for (std::size_t k = *ellipsis; k < 16 - tail; ++k) out[k] = 0;
  } else if (filled != 16) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::optional<IPAddress> parseIP(std::string_view text) {
  if (text.find(':') == std::string_view::npos) {
    const auto v4 = parseDottedIPv4(text);
    if (!v4) return std::nullopt;
    IPAddress out = kMappedPrefix;
    for (std::size_t k = 0; k < 4; ++k) out[12 + k] = (*v4)[k];
    return out;
  }
  return parseIPv6(text);
}

std::optional<std::array<std::uint8_t, 4>> ipv4Form(const IPAddress& address) {
  for (std::size_t k = 0; k < 12; ++k) {
    if (address[k] != kMappedPrefix[k]) return std::nullopt;
  }
  return std::array<std::uint8_t, 4>{address[12], address[13], address[14], address[15]};
}

}  // namespace base
