/*
 * Turns bytes into lower-case hex text and back; decoding walks the text in pairs and stops with
 * an error at the first character that does not fit.
 */
#include "base/hex.h"

#include "base/format.h"

namespace base {
namespace {

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string hexEncode(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
  }
  return out;
}

Result<std::vector<std::uint8_t>> hexDecode(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = digitValue(text[i]);
    if (high < 0) return fail(Errorf("hex inválido: caractere %q na posição %d", text.substr(i, 1), i));
    // Checked after the first digit, so abz reports the z at position 2 rather than the odd
    // length. Positions count from 0.
    if (i + 1 == text.size()) return fail(Errorf("hex inválido: número ímpar de dígitos"));
    const int low = digitValue(text[i + 1]);
    if (low < 0) return fail(Errorf("hex inválido: caractere %q na posição %d", text.substr(i + 1, 1), i + 1));
    // For 4F this is 4 << 4 | 15, or 79.
    out.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return out;
}

}  // namespace base
