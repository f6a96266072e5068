// Small text helpers shared by the base modules.
#pragma once

#include <string>
#include <string_view>

namespace base {

// Letters A-Z become a-z; every other byte stays.
std::string toLowerAscii(std::string_view text);
// Letters a-z become A-Z; every other byte stays.
std::string toUpperAscii(std::string_view text);
// Also the Latin-1 letters à-þ become À-Þ (so every letter of Portuguese), in UTF-8; every other
// byte stays.
std::string toUpperLatin1(std::string_view text);

// Case-insensitive equality of UTF-8 texts under simple one-to-one folding. Covered: ASCII,
// Latin-1 Supplement (À-Þ with à-þ, Ÿ with ÿ), Latin Extended-A pairs (Ā-ž, without the dotted and
// dotless i, whose folding depends on the language), basic Greek (Α-Ω with α-ω, the accented
// vowels, final sigma) and basic Cyrillic (Ѐ-Я with ѐ-я). Bytes that are not valid UTF-8 must
// match exactly.
bool equalFoldUnicode(std::string_view a, std::string_view b);

// The text without leading and trailing ASCII white space (space, \t, \n, \v, \f, \r).
std::string_view trimSpace(std::string_view text);

// The text without leading and trailing white space of any kind Unicode has: the ASCII ones, the
// next line U+0085, the no-break space U+00A0 and the other space separators (U+1680, U+2000 to
// U+200A, U+202F, U+205F, U+3000), and the line and paragraph separators U+2028 and U+2029.
std::string_view trimUnicodeSpace(std::string_view text);

}  // namespace base
