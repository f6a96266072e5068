// Hexadecimal text of byte strings, as digests are written in manifests and logs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"

namespace base {

// Two lower-case digits per byte.
std::string hexEncode(std::span<const std::uint8_t> bytes);

// The bytes written by hexEncode; digits may be of either case.
Result<std::vector<std::uint8_t>> hexDecode(std::string_view text);

}  // namespace base
