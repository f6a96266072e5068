#include "base/redact.h"

namespace base {
namespace {

constexpr std::string_view kKeyPrefix = "tskey-";

bool isKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

std::string Redact(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (;;) {
    const std::size_t found = text.find(kKeyPrefix, pos);
    if (found == std::string_view::npos) break;
    std::size_t end = found + kKeyPrefix.size();
    while (end < text.size() && isKeyChar(text[end])) ++end;
    if (end == found + kKeyPrefix.size()) {
      // A bare prefix is not a key; it stays, and the search goes on after it.
      out.append(text.substr(pos, end - pos));
    } else {
      out.append(text.substr(pos, found - pos));
      out.append(kKeyPrefix);
      out.append("***");
    }
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace base
