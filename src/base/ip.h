// IP address texts: dotted IPv4 and IPv6 (with "::" compression and an embedded IPv4 tail).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace base {

// An address in its 16-byte form; IPv4 addresses are held as IPv4-mapped IPv6 (::ffff:a.b.c.d).
using IPAddress = std::array<std::uint8_t, 16>;

// Parses "a.b.c.d" (four decimal parts of at most 255, no leading zeros) or an IPv6 text.
// Zones ("%eth0") and surrounding brackets are not accepted.
std::optional<IPAddress> parseIP(std::string_view text);

// The four IPv4 bytes of an address that has an IPv4 form (an IPv4 text, or an IPv6 text that
// maps an IPv4 address), else nothing.
std::optional<std::array<std::uint8_t, 4>> ipv4Form(const IPAddress& address);

}  // namespace base
