/*
 * Expands printf-like format strings over type-erased arguments and escapes text for quoting or
 * logging. vformat walks the format once, reads flags, width, precision and verb, takes the next
 * argument in order and passes it to append helpers that write to the end of one output string. A
 * verb that is missing or does not suit its argument does not stop the formatting; it leaves a
 * marker starting with %! in the text. Quote and OneLine share one escaping routine that decodes
 * UTF-8 rune by rune, and %q goes through Quote.
 */
#include "base/format.h"

#include <charconv>
#include <cstdio>

#include "base/utf8.h"

namespace base {
namespace {

constexpr char kHexLower[] = "0123456789abcdef";

// Printable as the program's texts understand it: letters, marks, symbols, punctuation and the
// plain space. C1 controls, format characters, separators other than space, surrogates, private
// use and non-characters are escaped.
bool isPrintable(char32_t c) {
  if (c < 0x20 || c == 0x7F) return false;
  if (c < 0x7F) return true;
  if (c < 0xA0) return false;                       // C1 controls
  if (c == 0xA0 || c == 0xAD) return false;         // no-break space, soft hyphen
  if (c >= 0x2000 && c <= 0x200F) return false;     // spaces of other widths, zero-width marks
  if (c >= 0x2028 && c <= 0x202F) return false;     // line/paragraph separators, bidi embeddings
  if (c >= 0x205F && c <= 0x206F) return false;     // invisible operators, bidi isolates
  if (c == 0x3000 || c == 0xFEFF) return false;     // ideographic space, byte order mark
  if (c >= 0xE000 && c <= 0xF8FF) return false;     // private use
  if (c >= 0xFFF0 && c <= 0xFFFF) return false;     // specials, non-characters
  // The mask drops the plane bits and bit 0, so U+1FFFE and U+1FFFF both leave 0xFFFE and one test
  // covers the pair in each plane.
  if ((c & 0xFFFE) == 0xFFFE) return false;         // non-characters at the end of each plane
  if (c >= 0xF0000) return false;                   // supplementary private use planes
  return true;
}

void appendHexEscape(std::string& out, char prefix, char32_t value, int digits) {
  out += '\\';
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHexLower[(value >> shift) & 0xF];
}

// The sign is passed apart from the magnitude so that zero padding can go between them: 42 with
// negative set, width 6 and zeroPad becomes -00042. Left alignment wins over zeroPad, since zeros
// after the number would change its value.
void appendInteger(std::string& out, std::uint64_t magnitude, bool negative, int base, bool upper,
                   std::size_t width, bool zeroPad, bool leftAlign) {
  // Room for a 64-bit value even in base 2, so to_chars cannot run out of space here.
  char digits[64];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, magnitude, base);
  std::string body(digits, end);
  if (upper) {
    for (char& c : body) c = (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const std::size_t length = body.size() + (negative ? 1 : 0);
  const std::size_t pad = width > length ? width - length : 0;
  if (leftAlign) {
    if (negative) out += '-';
    out += body;
    out.append(pad, ' ');
  } else if (zeroPad) {
    if (negative) out += '-';
    out.append(pad, '0');
    out += body;
  } else {
    out.append(pad, ' ');
    if (negative) out += '-';
    out += body;
  }
}

// Width counts bytes, not characters, so a two-byte letter such as ç uses up two of it. A longer
// text is not cut.
void appendPadded(std::string& out, std::string_view text, std::size_t width, bool leftAlign) {
  const std::size_t pad = width > text.size() ? width - text.size() : 0;
  if (!leftAlign) out.append(pad, ' ');
  out += text;
  if (leftAlign) out.append(pad, ' ');
}

std::string plainText(const FormatArg& arg) {
  switch (arg.type()) {
    case FormatArg::Type::Text:
      return std::string(arg.text());
    case FormatArg::Type::Signed:
      return std::to_string(arg.asSigned());
    case FormatArg::Type::Unsigned:
      return std::to_string(arg.asUnsigned());
    case FormatArg::Type::Floating: {
      char buffer[64];
      // Without a precision to_chars gives the shortest text that reads back as the same double,
      // so 0.1 stays 0.1.
      auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, arg.asFloating());
      return std::string(buffer, end);
    }
    case FormatArg::Type::Boolean:
      return arg.asUnsigned() ? "true" : "false";
    case FormatArg::Type::Err:
      return errorText(arg.error());
  }
  return {};
}

void appendFixed(std::string& out, double value, int precision) {
  char buffer[512];
  const int written = std::snprintf(buffer, sizeof buffer, "%.*f", precision, value);
  // snprintf returns the length the full text would have had, which can exceed the buffer; the min
  // keeps the append within the 511 characters before the terminator.
  if (written > 0) out.append(buffer, std::min(static_cast<std::size_t>(written), sizeof buffer - 1));
}

// Keeps the value visible when the verb does not suit it: %d given the text abc yields %!d(abc).
void appendBadVerb(std::string& out, char verb, const FormatArg& arg) {
  out += "%!";
  out += verb;
  out += '(';
  out += plainText(arg);
  out += ')';
}

// Quote's escapes; with `quoting`, the quote and the backslash are escaped as well.
void appendEscaped(std::string& out, std::string_view text, bool quoting) {
  while (!text.empty()) {
    const Rune rune = decodeRune(text);
    // A zero length marks a byte that does not decode. Just that byte is dropped, so the loop
    // moves on and decoding restarts at the next one.
    if (rune.length == 0) {
      appendHexEscape(out, 'x', static_cast<unsigned char>(text[0]), 2);
      text.remove_prefix(1);
      continue;
    }
    const char32_t c = rune.value;
    switch (c) {
      case '"': out += quoting ? "\\\"" : "\""; break;
      case '\\': out += quoting ? "\\\\" : "\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (isPrintable(c)) {
          out.append(text.substr(0, rune.length));
        } else if (c < 0x80) {
          appendHexEscape(out, 'x', c, 2);
        } else if (c <= 0xFFFF) {
          appendHexEscape(out, 'u', c, 4);
        } else {
          appendHexEscape(out, 'U', c, 8);
        }
    }
    text.remove_prefix(rune.length);
  }
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  appendEscaped(out, text, true);
  out += '"';
  return out;
}

std::string OneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendEscaped(out, text, false);
  return out;
}

std::string errorText(const Error& err) { return err ? err.message() : "<nil>"; }

namespace detail {

Formatted vformat(std::string_view format, std::span<const FormatArg* const> args) {
  Formatted result;
  std::string& out = result.text;
  out.reserve(format.size() + 16 * args.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (++i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    bool zeroPad = false;
    bool leftAlign = false;
    // Leading zeros are consumed here as the flag, so %05d sets zeroPad and leaves 5 as the width.
    for (; i < format.size() && (format[i] == '0' || format[i] == '-'); ++i) {
      (format[i] == '0' ? zeroPad : leftAlign) = true;
    }
    std::size_t width = 0;
    for (; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i) {
      width = width * 10 + static_cast<std::size_t>(format[i] - '0');
    }
    // -1 means no precision was given, which %f turns into 6; a bare dot as in %.f means 0.
    int precision = -1;
    if (i < format.size() && format[i] == '.') {
      precision = 0;
      for (++i; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i) {
        precision = precision * 10 + (format[i] - '0');
      }
    }
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    const char verb = format[i];
    if (verb == '%') {
      out += '%';
      continue;
    }
    if (next >= args.size()) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
      continue;
    }
    // Reached only by verbs that have a value to take, so %% leaves next alone, while an unknown
    // verb still uses its argument up.
    const FormatArg& arg = *args[next++];
    using Type = FormatArg::Type;
    const bool isInteger = arg.type() == Type::Signed || arg.type() == Type::Unsigned;
    const bool negative = arg.type() == Type::Signed && arg.asSigned() < 0;
    // Negating in unsigned arithmetic also works for the lowest int64, whose magnitude 2^63 has no
    // signed form; -5 gives 0 - (2^64 - 5) = 5.
    const std::uint64_t magnitude =
        arg.type() == Type::Signed
            ? (negative ? 0 - static_cast<std::uint64_t>(arg.asSigned()) : static_cast<std::uint64_t>(arg.asSigned()))
            : arg.asUnsigned();
    switch (verb) {
      case 'd':
        if (isInteger) {
          appendInteger(out, magnitude, negative, 10, false, width, zeroPad, leftAlign);
        } else {
          appendBadVerb(out, verb, arg);
        }
        break;
      case 'x':
      case 'X':
        if (isInteger) {
          appendInteger(out, magnitude, negative, 16, verb == 'X', width, zeroPad, leftAlign);
        } else if (arg.type() == Type::Text) {
          const char* digits = verb == 'X' ? "0123456789ABCDEF" : kHexLower;
          for (const char ch : arg.text()) {
            const auto b = static_cast<unsigned char>(ch);
            out += digits[b >> 4];
            out += digits[b & 0xF];
          }
        } else {
          appendBadVerb(out, verb, arg);
        }
        break;
      case 'f':
        if (arg.type() == Type::Floating) {
          appendFixed(out, arg.asFloating(), precision < 0 ? 6 : precision);
        } else if (isInteger) {
          appendFixed(out, negative ? -static_cast<double>(magnitude) : static_cast<double>(magnitude),
                      precision < 0 ? 6 : precision);
        } else {
          appendBadVerb(out, verb, arg);
        }
        break;
      case 'q':
        if (arg.type() == Type::Text || arg.type() == Type::Err) {
          out += Quote(plainText(arg));
        } else {
          appendBadVerb(out, verb, arg);
        }
        break;
      case 'w':
        if (arg.type() == Type::Err) {
          out += errorText(arg.error());
          // The first non-empty %w error is the one wrapped; later ones still add their text.
          if (!result.wrapped) result.wrapped = arg.error();
        } else {
          appendBadVerb(out, verb, arg);
        }
        break;
      case 's':
      case 'v':
        appendPadded(out, plainText(arg), width, leftAlign);
        break;
      default:
        appendBadVerb(out, verb, arg);
    }
  }
  // One marker stands for however many arguments were left over.
  if (next < args.size()) out += "%!(EXTRA)";
  return result;
}

}  // namespace detail
}  // namespace base
