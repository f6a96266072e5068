/*
 * Checks the matcher for slash-separated names, which returns either a yes or no or an error for a
 * malformed pattern, and the quick test for special characters. A pattern must cover the whole
 * name, and characters are counted as UTF-8 code points, not bytes.
 */
#include "base/wildcard.h"

#include <gtest/gtest.h>

#include "base/format.h"

namespace base {
namespace {

TEST(MatchWildcard, MatchesLikeGoPathMatch) {
  // A star may have to give up its first fit. For "a*b?c*x" and "abxbbxdbxebxczzx" the first star
  // must take "bxbbxdbxe", so that "b?c" meets "bxc"; the second takes "zz" and x ends the name.
  // Ranges compare code points: α lies between a and ζ, while "A" comes before a.
  struct Case {
    std::string pattern, name;
    bool want;
  } cases[] = {
      {"abc", "abc", true},
      {"*", "abc", true},
      {"*c", "abc", true},
      {"a*", "a", true},
      {"a*", "ab/c", false},  // a star does not cross a slash
      {"a*/b", "abc/b", true},
      {"a*/b", "a/c/b", false},
      {"a*b*c*d*e*/f", "axbxcxdxe/f", true},
      {"a*b*c*d*e*/f", "axbxcxdxexxx/f", true},
      {"a*b*c*d*e*/f", "axbxcxdxe/xxx/f", false},
      {"a*b?c*x", "abxbbxdbxebxczzx", true},
      {"a*b?c*x", "abxbbxdbxebxczzy", false},
      {"ab[c]", "abc", true},
      {"ab[b-d]", "abc", true},
      {"ab[e-g]", "abc", false},
      {"ab[^c]", "abc", false},
      {"ab[^b-d]", "abc", false},
      {"ab[^e-g]", "abc", true},
      {"a\\*b", "a*b", true},
      {"a\\*b", "ab", false},
      {"a?b", "a☺b", true},  // one character, three bytes
      {"a[^a]b", "a☺b", true},
      {"a???b", "a☺b", false},
      {"a[^a][^a][^a]b", "a☺b", false},
      {"[a-ζ]*", "α", true},
      {"*[a-ζ]", "A", false},
      {"a?b", "a/b", false},
      {"a*b", "a/b", false},
      {"[\\]a]", "]", true},
      {"[\\-]", "-", true},
      {"[x\\-]", "x", true},
      {"[x\\-]", "-", true},
      {"[x\\-]", "z", false},
      {"[\\-x]", "x", true},
      {"*.exe", "jogo.exe", true},
      {"*.exe", "jogo.EXE", false},
      {"*x", "xxx", true},
      {"", "", true},
      {"", "a", false},
  };
  for (const auto& c : cases) {
    const auto got = matchWildcard(c.pattern, c.name);
    ASSERT_TRUE(got.has_value()) << c.pattern << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.pattern << " ~ " << c.name;
  }
}

TEST(MatchWildcard, MalformedPatternsAreErrors) {
  // A bad pattern is an error even when the name already differs before the bad place, as with
  // "a/b[" and "x"; a plain "no match" would hide the mistake. Inside brackets a bare "-" or "]"
  // cannot stand as a member and needs a backslash.
  struct Case {
    std::string pattern, name;
  } cases[] = {
      {"[", "a"},        {"[^", "a"},        {"[^bc", "a"},   {"a[", "a"},       {"a[", "ab"},
      {"a[", "x"},       {"a/b[", "x"},      {"*x[", "a"},    {"[]a]", "]"},     {"[-]", "-"},
      {"[x-]", "x"},     {"[-x]", "x"},      {"\\", "a"},     {"[a-b-c]", "a"},  {"a\\", "a"},
      {"[\\", "a"},      {"*\\", "a"},       {"ab[^]", "ab"},
  };
  for (const auto& c : cases) {
    const auto got = matchWildcard(c.pattern, c.name);
    ASSERT_FALSE(got.has_value()) << c.pattern << " ~ " << c.name;
    EXPECT_EQ(got.error().message(), "padrão inválido: " + Quote(c.pattern)) << c.pattern;
  }
}

TEST(HasWildcardMeta, SpotsSpecialCharacters) {
  EXPECT_FALSE(hasWildcardMeta("bin/jogo.exe"));
  // The backslash counts as special because it escapes the next character, so such a pattern does
  // not match its own text.
  for (const std::string text : {"*.exe", "a?", "[ab]", "a\\b"}) EXPECT_TRUE(hasWildcardMeta(text)) << text;
}

}  // namespace
}  // namespace base
