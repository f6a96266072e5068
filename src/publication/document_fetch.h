// A small published document (the configuration, the manifest, their signatures) from an HTTP(S)
// address or from a local file: the one way every publication is read, within its own limits.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/errors.h"

namespace launcher {

// "http://" or "https://" exactly; anything else is a local path.
bool isHTTPSource(std::string_view source);

// How long and how much a document over HTTP(S) may take; a longer body is cut at maxBytes (and
// then fails to decode). A file is read whole. Both are always given, as zero would refuse all.
struct FetchLimits {
  constexpr FetchLimits(std::chrono::milliseconds timeoutLimit, std::size_t byteLimit)
      : timeout(timeoutLimit), maxBytes(byteLimit) {}
  std::chrono::milliseconds timeout;
  std::size_t maxBytes;
};

// A document that the owner changes in place (the configuration and its signature) is asked for
// with a "t" query of the current time, which no web cache or CDN between has seen; one whose
// address may be cached as it is keeps it.
enum class Caching { CachingAllowed, CachingBypassed };

// An answer other than 200 ("HTTP 404").
struct documentStatusError {
  int status = 0;
};

// The document's bytes. Transport failures come without the address, so no message repeats it;
// other statuses carry a documentStatusError; a file that cannot be read gives "open PATH: ...".
base::Result<std::string> fetchDocument(const base::Context& ctx, const std::string& source, const FetchLimits& limits,
                                        Caching caching);

}  // namespace launcher
