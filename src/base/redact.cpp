#include "base/redact.h"

namespace base {
namespace {

constexpr std::string_view kKeyPrefix = "tskey-";

bool isKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The end of the key that begins at `prefixAt`; equal to the prefix's end when no key follows.
std::size_t keyEnd(std::string_view text, std::size_t prefixAt) {
  std::size_t end = prefixAt + kKeyPrefix.size();
  while (end < text.size() && isKeyChar(text[end])) ++end;
  return end;
}

}  // namespace

std::string Redact(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (;;) {
    const std::size_t found = text.find(kKeyPrefix, pos);
    if (found == std::string_view::npos) break;
    const std::size_t end = keyEnd(text, found);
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

bool containsAuthKey(std::string_view text) {
  for (std::size_t found = text.find(kKeyPrefix); found != std::string_view::npos;
       found = text.find(kKeyPrefix, found + 1)) {
    if (keyEnd(text, found) > found + kKeyPrefix.size()) return true;
  }
  return false;
}

}  // namespace base
