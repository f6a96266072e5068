// UTF-8 decoding and encoding shared by the text helpers: quoting, case folding and wildcard matching.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

struct Rune {
  char32_t value;
  std::size_t length;  // 0 when the bytes are not valid UTF-8
};

// Decodes one UTF-8 sequence at the start of a non-empty text. Overlong forms, surrogates and cut
// sequences are invalid and give length 0; callers then step over one byte.
Rune decodeRune(std::string_view text);

// Adds the UTF-8 form of a valid code point to `out`.
void appendRune(std::string& out, char32_t value);

}  // namespace base
