// URLs read and written with the rules of Go's net/url: one well-defined reading of the addresses
// that configurations and manifests hold.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/errors.h"

namespace base {

// scheme:opaque?query#fragment or scheme://user@host/path?query#fragment
struct Url {
  std::string scheme;    // lower case
  std::string opaque;    // what follows "scheme:" when it is not an absolute path
  std::string user;      // user information, as written (still escaped)
  std::string host;      // host or host:port; IPv6 addresses inside brackets
  std::string path;      // decoded
  std::string rawPath;   // the path as written, kept only when re-escaping the path would differ
  std::string rawQuery;  // without "?"
  std::string fragment;  // decoded, without "#"

  // The URL as text, with the path and fragment escaped as needed.
  std::string toString() const;
  // The host without port and without IPv6 brackets.
  std::string hostname() const;
  // The port's digits, or empty.
  std::string port() const;
  // The path as it goes on the wire: rawPath when it is a valid writing of path.
  std::string escapedPath() const;
};

// Reads an absolute or relative URL, fragment included.
Result<Url> parseUrl(std::string_view text);

// Reads text as an HTTP request target: an absolute URL or an absolute path, with no fragment
// (a "#" is taken as part of the path or query).
Result<Url> parseRequestUri(std::string_view text);

// "host:port", "[v6::addr]:port" into host and port. The port may be empty but its colon not.
Result<std::pair<std::string, std::string>> splitHostPort(std::string_view text);

// The inverse of splitHostPort: brackets go around a host that holds a colon.
std::string joinHostPort(std::string_view host, std::string_view port);

// Escapes text for use as one path segment: letters, digits and - _ . ~ $ & + : = @ stay, every
// other byte becomes %XX.
std::string escapePathSegment(std::string_view text);

}  // namespace base
