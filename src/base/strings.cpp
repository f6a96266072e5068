#include "base/strings.h"

#include <cstddef>

#include "base/utf8.h"

namespace base {
namespace {

bool inRange(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

// Latin Extended-A alternates upper and lower case; which of the pair comes first (even or odd
// code point) changes at U+0138 and again at U+0149 and U+0178.
char32_t foldLatinExtendedA(char32_t c) {
  if (inRange(c, 0x0100, 0x012F) || inRange(c, 0x0132, 0x0137) || inRange(c, 0x014A, 0x0177)) return c | 1u;
  if (inRange(c, 0x0139, 0x0148) || inRange(c, 0x0179, 0x017E)) return (c & 1u) ? c + 1 : c;
  return c;
}

// The lower-case member of c's pair, or c itself when it has none among the covered blocks.
char32_t foldRune(char32_t c) {
  if (inRange(c, 'A', 'Z')) return c + 0x20;
  if (c < 0xC0) return c;
  if (inRange(c, 0xC0, 0xDE) && c != 0xD7) return c + 0x20;
  if (c == 0x178) return 0xFF;
  if (inRange(c, 0x100, 0x17F)) return foldLatinExtendedA(c);
  if (c == 0x386) return 0x3AC;
  if (inRange(c, 0x388, 0x38A)) return c + 0x25;
  if (c == 0x38C) return 0x3CC;
  if (inRange(c, 0x38E, 0x38F)) return c + 0x3F;
  if (inRange(c, 0x391, 0x3A9) && c != 0x3A2) return c + 0x20;
  if (c == 0x3C2) return 0x3C3;  // final sigma
  if (inRange(c, 0x400, 0x40F)) return c + 0x50;
  if (inRange(c, 0x410, 0x42F)) return c + 0x20;
  return c;
}

// \t \n \v \f \r and the blank, the next line, the no-break space and the other space
// separators, the line and paragraph separators.
bool isUnicodeSpace(char32_t c) {
  if (c < 0x80) return c == ' ' || inRange(c, '\t', '\r');
  return c == 0x85 || c == 0xA0 || c == 0x1680 || inRange(c, 0x2000, 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

// The length of the white space character that ends `text`, or 0 when it ends otherwise.
std::size_t trailingSpaceLength(std::string_view text) {
  // A UTF-8 character is at most 4 bytes; try each possible start.
  for (std::size_t length = 1; length <= 4 && length <= text.size(); ++length) {
    const Rune rune = decodeRune(text.substr(text.size() - length));
    if (rune.length == length) return isUnicodeSpace(rune.value) ? length : 0;
  }
  return 0;
}

}  // namespace

std::string toLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string toUpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string toUpperLatin1(std::string_view text) {
  std::string out = toUpperAscii(text);
  // U+00E0..U+00FE are C3 A0..C3 BE; their capitals are 0x20 lower, except U+00F7 (÷).
  for (std::size_t i = 1; i < out.size(); ++i) {
    const auto lead = static_cast<unsigned char>(out[i - 1]);
    const auto next = static_cast<unsigned char>(out[i]);
    if (lead == 0xC3 && next >= 0xA0 && next <= 0xBE && next != 0xB7) out[i] = static_cast<char>(next - 0x20);
  }
  return out;
}

bool equalFoldUnicode(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    const Rune ra = decodeRune(a);
    const Rune rb = decodeRune(b);
    if (ra.length == 0 || rb.length == 0) {
      if (ra.length != rb.length || a[0] != b[0]) return false;
      a.remove_prefix(1), b.remove_prefix(1);
      continue;
    }
    if (foldRune(ra.value) != foldRune(rb.value)) return false;
    a.remove_prefix(ra.length), b.remove_prefix(rb.length);
  }
  return a.empty() && b.empty();
}

std::string_view trimSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

std::string_view trimUnicodeSpace(std::string_view text) {
  while (!text.empty()) {
    const Rune rune = decodeRune(text);
    if (rune.length == 0 || !isUnicodeSpace(rune.value)) break;
    text.remove_prefix(rune.length);
  }
  while (const std::size_t length = trailingSpaceLength(text)) text.remove_suffix(length);
  return text;
}

}  // namespace base
