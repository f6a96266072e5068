#include "content/sha256_hex.h"

#include <algorithm>

#include "base/hex.h"
#include "base/strings.h"

namespace launcher {

Sha256Hex::Sha256Hex(std::string_view text) {
  const auto bytes = base::hexDecode(base::trimSpace(text));
  if (!bytes || bytes->size() != digest_.size()) return;
  std::ranges::copy(*bytes, digest_.begin());
  valid_ = true;
}

std::string Sha256Hex::text() const { return valid_ ? base::hexEncode(digest_) : std::string(); }

}  // namespace launcher
