/*
 * Checks the text helpers: quoting, escaping for a single line, and formatting with verbs. Quote
 * and OneLine share their escapes but differ over quotes and backslashes. Sprintf turns mistakes
 * in its arguments into visible marks in the result, and Errorf uses the same verbs but also links
 * a cause when given %w.
 */
#include "base/format.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Quote, EscapesLikeTheProgramsTexts) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"ação/ç.txt", "\"ação/ç.txt\""},
      {R"(a"b\c)", R"("a\"b\\c")"},
      {"tab\there\nnl\r\a\b\f\v", R"("tab\there\nnl\r\a\b\f\v")"},
      {std::string("nul\0x", 5), R"("nul\x00x")"},
      {"\x7f", R"("\x7f")"},
      {"\xff\xfe", R"("\xff\xfe")"},
      {"\xc3", R"("\xc3")"},                  // cut sequence
      {"\xc0\xaf", R"("\xc0\xaf")"},          // overlong slash
      {"\xc2\x85", R"("\u0085")"},            // C1 control
      {"\xe2\x80\xa8", R"("\u2028")"},        // line separator
      {"\xef\xbb\xbf", R"("\ufeff")"},        // byte order mark
      {"日本", "\"日本\""},
      {"\xf0\x9f\x8e\xaf", "\"\xf0\x9f\x8e\xaf\""},  // emoji kept
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

// Quote's escapes without the quotes: quotes and backslashes stay as they are.
TEST(OneLine, EscapesWhatCouldBreakTheLine) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"app Android: v1.4.2 — ação ✓", "app Android: v1.4.2 — ação ✓"},
      {R"(etapa "Rede" falhou: C:\Jogos)", R"(etapa "Rede" falhou: C:\Jogos)"},
      {"1.0\n2026/01/01 00:00:00 botão Jogar", R"(1.0\n2026/01/01 00:00:00 botão Jogar)"},
      {"a\rb\tc", R"(a\rb\tc)"},
      {"a\xc2\x85"
       "b\xe2\x80\xa8"
       "c\xe2\x80\xa9"
       "d",
       R"(a\u0085b\u2028c\u2029d)"},
      {std::string("nul\0x\xff", 6), R"(nul\x00x\xff)"},
  };
  for (const auto& c : cases) EXPECT_EQ(OneLine(c.in), c.want) << c.in;
}

TEST(Sprintf, Verbs) {
  const Error err = errors::New("falhou");
  EXPECT_EQ(Sprintf("HTTP %d", 404), "HTTP 404");
  EXPECT_EQ(Sprintf("%s=%v", std::string("a"), true), "a=true");
  EXPECT_EQ(Sprintf("%v|%v", err, Error{}), "falhou|<nil>");
  EXPECT_EQ(Sprintf("%q", "x\"y"), R"("x\"y")");
  EXPECT_EQ(Sprintf("%x %X %02x", 255, 255u, 5), "ff FF 05");
  EXPECT_EQ(Sprintf("%x", std::string("\x01\xab")), "01ab");
  // 1.25 is exact in binary, so it is a true tie, and rounding to the even digit gives 1.2.
  EXPECT_EQ(Sprintf("%.1f %.2f %f", 1.25, 2.0, 0.5), "1.2 2.00 0.500000");
  EXPECT_EQ(Sprintf("100%%"), "100%");
  EXPECT_EQ(Sprintf("%d", -42LL), "-42");
  EXPECT_EQ(Sprintf("%04d/%02d", 7, 3), "0007/03");
  EXPECT_EQ(Sprintf("%d", INT64_MIN), "-9223372036854775808");
}

TEST(Sprintf, MistakesShowInTheText) {
  EXPECT_EQ(Sprintf("%d %d", 1), "1 %!d(MISSING)");
  // A value of the wrong type is still shown, inside the mark, so the message keeps its
  // information.
  EXPECT_EQ(Sprintf("%d", "x"), "%!d(x)");
  EXPECT_EQ(Sprintf("a", 1), "a%!(EXTRA)");
  EXPECT_EQ(Sprintf("50%"), "50%!(NOVERB)");
}

struct Port {
  int value;
};
// Has to live in the namespace of Port: Sprintf's header comes earlier, so this overload is found
// through the type of the argument.
std::string formatValue(const Port& port) { return "porta " + std::to_string(port.value); }

TEST(Sprintf, OwnTypesFormatThroughFormatValue) { EXPECT_EQ(Sprintf("[%v]", Port{80}), "[porta 80]"); }

TEST(Errorf, WrapsOnlyWithW) {
  const Error cause("raiz", {}, ErrorKind::Timeout);
  const Error wrapped = Errorf("erro ao falar com o app Android: %w", cause);
  EXPECT_EQ(wrapped.message(), "erro ao falar com o app Android: raiz");
  EXPECT_TRUE(wrapped.cause().sameAs(cause));
  EXPECT_FALSE(Errorf("%v", cause).cause());
}

}  // namespace
}  // namespace base
