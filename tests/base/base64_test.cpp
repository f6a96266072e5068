/*
 * Checks base64 in both directions against fixed pairs, then checks that malformed text is refused
 * with an exact message. The messages are compared whole, so rewording one in the decoder breaks
 * these tests.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

namespace base {
namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, EncodesAndDecodesEveryPadding) {
  // RFC 4648's vectors cover no padding, one "=" and two.
  const std::pair<std::string_view, std::string_view> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string_view("\xff\xfe\x00", 3), "//4A"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(base64Encode(bytesOf(plain)), encoded);
    EXPECT_EQ(base64Decode(encoded).value(), bytesOf(plain)) << encoded;
  }
}

// The length is judged before the characters, so a trailing newline is reported as 5 characters.
// Positions count from 0. In "Zh==" the h is 33, binary 100001, and its low four bits belong to no
// byte, so they must be zero.
TEST(Base64, RefusesAnyOtherText) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Zm9", "base64 inválido: 3 caracteres, não um múltiplo de 4"},
      {"Zm9v\n", "base64 inválido: 5 caracteres, não um múltiplo de 4"},
      {"Zm-v", "base64 inválido: caractere \"-\" na posição 2"},
      {"Zg==Zm9v", "base64 inválido: caractere \"=\" na posição 2"},
      {"Z===", "base64 inválido: caractere \"=\" na posição 1"},
      {"Zm=v", "base64 inválido: caractere \"=\" na posição 2"},
      {"Zh==", "base64 inválido: bits de sobra no fim"},
      {"Zm9=", "base64 inválido: bits de sobra no fim"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(base64Decode(text).error().message(), want) << text;
}

}  // namespace
}  // namespace base
