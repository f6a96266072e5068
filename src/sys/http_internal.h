// What both platform sources of the HTTP client share: the shape of their errors.
#pragma once

#include <string>
#include <string_view>

#include "base/errors.h"
#include "sys/http.h"

namespace sys::detail {

// Adds "Name: value" to the head's headers; other lines are ignored.
void addHeaderLine(HttpResponseHead& head, std::string_view line);

// Wraps a transport failure of `req` as `Get "URL": inner`.
base::Error urlError(const HttpRequest& req, base::Error inner);

// The request's own total limit ran out, before or after the head arrived.
base::Error clientTimeout(bool headReceived);

// A failed secure connection to `host`: the record for the caller's texts and `message` for the
// detail.
base::Error tlsError(TlsFault fault, std::string host, std::string message);

// The server closed the connection before the whole body arrived.
base::Error unexpectedEof();

}  // namespace sys::detail
