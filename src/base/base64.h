// Base64 with the standard alphabet and padding, as minisign writes its keys and signatures.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"

namespace base {

std::string base64Encode(std::span<const std::uint8_t> bytes);

// The bytes of a padded text written by base64Encode; anything else (a missing or misplaced "=",
// a character outside the alphabet, a blank, bits left over in the last character) is refused, so
// one text has one meaning.
Result<std::vector<std::uint8_t>> base64Decode(std::string_view text);

}  // namespace base
