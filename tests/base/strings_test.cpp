#include "base/strings.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(ToLowerAscii, ChangesOnlyAsciiLetters) { EXPECT_EQ(toLowerAscii("HTTPS+Ação-9"), "https+ação-9"); }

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
