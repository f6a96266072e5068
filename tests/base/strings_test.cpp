/*
 * Checks the case and trimming helpers on UTF-8 text, including bytes that are not valid UTF-8.
 * The helpers differ in reach: one changes ASCII letters alone, one goes up to Latin-1, and the
 * comparison covers Greek and Cyrillic as well.
 */
#include "base/strings.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(ToLowerAscii, ChangesOnlyAsciiLetters) { EXPECT_EQ(toLowerAscii("HTTPS+Ação-9"), "https+ação-9"); }

TEST(ToUpperLatin1, ChangesAsciiAndLatin1Letters) {
  // ÿ stays because its capital, U+0178, lies outside Latin-1; ÷ stays because it is no letter,
  // although it sits among the small ones.
  EXPECT_EQ(toUpperLatin1("padrão ação é ÿ 3÷4 ü"), "PADRÃO AÇÃO É ÿ 3÷4 Ü");
  EXPECT_EQ(toUpperLatin1("\xC3"), "\xC3");  // a cut sequence stays
}

TEST(EqualFoldUnicode, ComparesWithoutRegardToCase) {
  struct FoldCase {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"Jogos", "JOGOS", true},
      {"Ação", "AÇÃO", true},
      {"Ÿ", "ÿ", true},
      {"Łódź", "ŁÓDŹ", true},
      {"Ωμέγα", "ΩΜΈΓΑ", true},
      {"ς", "Σ", true},
      {"Привет", "ПРИВЕТ", true},
      {"ёж", "ЁЖ", true},
      {"×", "÷", false},
      {"a", "á", false},
      {"ab", "a", false},
      {"", "", true},
      {"x\xff", "X\xff", true},
      {"x\xff", "x\xfe", false},
  };
  // Both orders are tried, since the result must not depend on which side is folded. Invalid bytes
  // count by value: \xff equals itself but not \xfe, so they may not all be folded into one
  // replacement character.
  for (const auto& c : cases) {
    EXPECT_EQ(equalFoldUnicode(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(equalFoldUnicode(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

TEST(TrimUnicodeSpace, DropsEveryKindOfSpaceAroundTheText) {
  // \xC2 and \xE2\x80 are the first bytes of encoded spaces such as U+00A0 and U+2028; cut short,
  // they must not be taken for one.
  const std::pair<std::string, std::string> cases[] = {
      {" \t Torneio \r\n", "Torneio"},
      {"\u00A0Torneio de inverno\u2003", "Torneio de inverno"},  // inner spaces stay
      {"\u3000\u2028\u0085Ação\u202F\u205F\u1680\u2029", "Ação"},
      {"\u00A0\u2000 \u200A", ""},
      {"\u200BTorneio", "\u200BTorneio"},              // a zero-width space is not white space
      {"\xC2Torneio\xE2\x80", "\xC2Torneio\xE2\x80"},  // bytes that are not UTF-8 stay
      {"", ""},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(trimUnicodeSpace(text), want) << text;
}

}  // namespace
}  // namespace base
