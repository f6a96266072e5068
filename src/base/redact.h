#pragma once

#include <string>
#include <string_view>

namespace base {

// Masks Tailscale auth keys: every "tskey-" followed by one or more ASCII letters, digits, "_" or
// "-" becomes "tskey-***". A prefix with no key character after it is left alone.
std::string Redact(std::string_view text);

// Whether the text holds an auth key in the sense above.
bool containsAuthKey(std::string_view text);

}  // namespace base
