// What both platform sources of the HTTP client share: the checks of a response's head and the
// words of their errors, so that one fault reads the same on both.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "sys/http.h"

namespace sys::detail {

// Adds "Name: value" to the head's headers; other lines are ignored.
void addHeaderLine(HttpResponseHead& head, std::string_view line);

// The status of a status line ("HTTP/1.1 200 OK", "HTTP/2 404", line end included or not), or
// none when the line is not HTTP's: a version, a blank, then exactly three digits.
std::optional<int> parseStatusLine(std::string_view line);

// A bad response when the head's Content-Length is not one decimal number (several headers that
// agree count as one).
base::Error checkContentLength(const HttpResponseHead& head);

// Wraps a transport failure of `req` as `Get "URL": inner`.
base::Error urlError(const HttpRequest& req, base::Error inner);

// The request's own total limit ran out, before or after the head arrived.
base::Error clientTimeout(bool headReceived);

// No connection to `address` within the connect limit.
base::Error dialTimeout(const std::string& address);

// The connected server sent nothing for the request's idle limit.
base::Error idleTimeout(const std::string& address, std::chrono::milliseconds limit);

// The server reset the connection while we were reading ("read") or writing ("write").
base::Error connectionReset(std::string_view op, const std::string& address);

// The server's answer broke HTTP's rules; `what` says how, or is empty when the platform does not.
base::Error badResponse(std::string_view what);
// The head ran past kMaxResponseHead.
base::Error headTooLarge();
// The status line is not HTTP's.
base::Error badStatusLine();

// A failed secure connection to `host`: the record for the caller's texts and `message` for the
// detail.
base::Error tlsError(TlsFault fault, std::string host, std::string message);

// The server closed the connection before the whole body arrived.
base::Error unexpectedEof();
// The server closed the connection without sending an answer.
base::Error endOfFile();

}  // namespace sys::detail
