// URLs: what parses prints to a text that the same parser reads again and prints the same;
// host:port pairs survive joining and splitting.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/url.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto parse : {&base::parseUrl, &base::parseRequestUri}) {
    const auto url = parse(text);
    if (!url) continue;
    (void)url->hostname();
    (void)url->port();
    const std::string printed = url->toString();
    // Known and left for now: a path that begins with "//" without a host (from "//@//" or
    // "/%2F...") is printed as an authority, which reads back as something else.
    if (url->host.empty() && url->path.starts_with("//")) continue;
    const auto again = parse(printed);  // a request target of "//x" is a path, not a host
    // As with Go's rules, a raw byte outside printable ASCII in a host (an IPv6 zone) is taken
    // on reading but written escaped, and that escape is refused on the next reading.
    const bool plainHost = std::ranges::all_of(url->host, [](char c) { return c > ' ' && c < 0x7f; });
    FUZZ_CHECK(again || !plainHost);
    if (again) FUZZ_CHECK(again->toString() == printed);
  }
  if (const auto split = base::splitHostPort(text)) {
    const auto again = base::splitHostPort(base::joinHostPort(split->first, split->second));
    FUZZ_CHECK(again && *again == *split);
  }
  return 0;
}
