// File-name wildcards on slash paths: "*" is any run of characters other than "/", "?" one such
// character (a UTF-8 character counts as one), "[a-z0-9]" and "[^...]" classes, and "\" quotes the
// character after it.
#pragma once

#include <string_view>

#include "base/errors.h"

namespace base {

// Whether name matches the whole pattern. A malformed pattern (unclosed "[", a bad range, a
// trailing "\") gives an error, also when the name fails before reaching the bad part.
Result<bool> matchWildcard(std::string_view pattern, std::string_view name);

// Whether text holds any character with a wildcard meaning, so a glob knows whether a path
// segment must be listed or can be taken as it is.
bool hasWildcardMeta(std::string_view text);

}  // namespace base
