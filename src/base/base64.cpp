/*
 * Converts bytes to padded base64 and back, passing three bytes and four characters at a time
 * through a 24-bit group. The decoder's sextet must stay the exact inverse of the alphabet the
 * encoder indexes. Decoding stops at the first fault and returns an error, never partial bytes.
 */
#include "base/base64.h"

#include "base/format.h"

namespace base {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// "=" gives -1 too, so padding outside the places the decoder allows is refused as a bad
// character.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    // Missing bytes count as zero: the single byte 0x4D makes 0x4D0000, whose first two sextets,
    // 19 and 16, give "TQ==".
    const std::uint32_t group = std::uint32_t{bytes[i]} << 16 | (left > 1 ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                (left > 2 ? std::uint32_t{bytes[i + 2]} : 0);
    out += kAlphabet[group >> 18 & 63];
    out += kAlphabet[group >> 12 & 63];
    out += left > 1 ? kAlphabet[group >> 6 & 63] : '=';
    out += left > 2 ? kAlphabet[group & 63] : '=';
  }
  return out;
}

Result<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return fail(Errorf("base64 inválido: %d caracteres, não um múltiplo de 4", text.size()));
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Padding only at the very end: "xx==" or "xxx=".
    const std::size_t padding = last && text[i + 3] == '=' ? (text[i + 2] == '=' ? 2 : 1) : 0;
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      // Padding places count as zero, keeping the group at 24 bits. In "T===" only the last two
      // are padding, so the second character is refused.
      const int value = j >= 4 - padding ? 0 : sextet(text[i + j]);
      if (value < 0) return fail(Errorf("base64 inválido: caractere %q na posição %d", text.substr(i + j, 1), i + j));
      group = group << 6 | static_cast<std::uint32_t>(value);
    }
    // Bits below the last byte must be zero, or two texts would give the same bytes.
    if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0)) {
      // "TR==" makes 0x4D1000 and is refused, since "TQ==" already stands for that byte.
      return fail(Errorf("base64 inválido: bits de sobra no fim"));
    }
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    if (padding < 2) out.push_back(static_cast<std::uint8_t>(group >> 8 & 0xFF));
    if (padding < 1) out.push_back(static_cast<std::uint8_t>(group & 0xFF));
  }
  return out;
}

}  // namespace base
