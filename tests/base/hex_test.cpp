/*
 * Encodes bytes as hex and decodes them again, and checks that bad input gives an error naming the
 * fault.
 */
#include "base/hex.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Hex, EncodesLowerCaseAndDecodesEitherCase) {
  const std::vector<std::uint8_t> bytes{0x00, 0x01, 0xab, 0xCD, 0xff};
  EXPECT_EQ(hexEncode(bytes), "0001abcdff");
  EXPECT_EQ(hexEncode({}), "");
  EXPECT_EQ(hexDecode("0001ABcdff").value(), bytes);
  EXPECT_TRUE(hexDecode("").value().empty());
}

TEST(Hex, RefusesWhatIsNotHex) {
  // Positions count from zero, so the "g" in "0g" is at 1. "abc" has valid digits and fails for
  // its length alone.
  struct Case {
    std::string text, want;
  } cases[] = {
      {"abc", "hex inválido: número ímpar de dígitos"},
      {"0g", "hex inválido: caractere \"g\" na posição 1"},
      {"zz00", "hex inválido: caractere \"z\" na posição 0"},
      {"00 1", "hex inválido: caractere \" \" na posição 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(hexDecode(c.text).error().message(), c.want) << c.text;
}

}  // namespace
}  // namespace base
