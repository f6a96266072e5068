#include "base/strings.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(ToLowerAscii, ChangesOnlyAsciiLetters) { EXPECT_EQ(toLowerAscii("HTTPS+Ação-9"), "https+ação-9"); }

TEST(ToUpperLatin1, ChangesAsciiAndLatin1Letters) {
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
  for (const auto& c : cases) {
    EXPECT_EQ(equalFoldUnicode(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(equalFoldUnicode(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}


}  // namespace
}  // namespace base
