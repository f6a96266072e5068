#include <algorithm>
#include <cctype>

#include "base/duration.h"
#include "base/format.h"
#include "base/strings.h"
#include "sys/http.h"
#include "sys/http_internal.h"

namespace sys {

namespace {

// "GET" -> "Get", as Go names the operation in its errors.
std::string operationName(std::string_view method) {
  std::string op = base::toLowerAscii(method);
  // An empty method stays empty. The cast matters because toupper is undefined for negative char
  // values.
  if (!op.empty()) op[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(op[0])));
  return op;
}

}  // namespace

std::string HttpResponseHead::header(std::string_view name) const {
  const std::string wanted = base::toLowerAscii(name);
  for (const auto& [key, value] : headers) {
    if (base::toLowerAscii(key) == wanted) return value;
  }
  return {};
}

base::Error withoutUrl(const base::Error& err) {
  for (const base::Error* link = &err; *link; link = &link->cause()) {
    if (link->record<UrlError>()) return base::Error(link->cause().message(), err);
  }
  return err;
}

const base::Error& stopTransfer() {
  // One static instance, so that a transfer can recognise it with errors::is and report success
  // instead.
  static const base::Error sentinel("http: transfer stopped by the caller");
  return sentinel;
}

base::Result<HttpResponse> httpGet(const base::Context& ctx, const HttpRequest& req, std::size_t maxBody) {
  HttpResponse response;
  const base::Error err = httpFetch(
      ctx, req,
      [&](const HttpResponseHead& head) {
        response.head = head;
        // With no room for a body, the transfer ends at the head.
        return maxBody == 0 ? stopTransfer() : base::Error();
      },
      [&](std::string_view chunk) {
        // Cannot wrap below zero, as the transfer stops once the body reaches maxBody. With
        // maxBody 10 and 8 bytes held, a chunk of 5 adds 2 and then stops.
        const std::size_t room = maxBody - response.body.size();
        response.body.append(chunk.substr(0, room));
        return response.body.size() >= maxBody ? stopTransfer() : base::Error();
      });
  if (err) return base::fail(err);
  return response;
}

namespace detail {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// all_of is true for an empty range, so empty text is refused separately.
bool allDigits(std::string_view text) { return !text.empty() && std::ranges::all_of(text, isDigit); }

}  // namespace

void addHeaderLine(HttpResponseHead& head, std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return;
  head.headers.emplace_back(base::trimSpace(line.substr(0, colon)), base::trimSpace(line.substr(colon + 1)));
}

std::optional<int> parseStatusLine(std::string_view line) {
  while (line.ends_with('\n') || line.ends_with('\r')) line.remove_suffix(1);
  if (!line.starts_with("HTTP/")) return std::nullopt;
  const auto space = line.find(' ');
  // The prefix check puts any blank at index 5 or later, so space - 5 cannot wrap. In "HTTP/1.1
  // 200 OK" the blank is at 8, which gives "1.1".
  const std::string_view version = line.substr(5, space == std::string_view::npos ? space : space - 5);
  if (version.empty() || !isDigit(version.front()) ||
      !std::ranges::all_of(version, [](char c) { return isDigit(c) || c == '.'; })) {
    return std::nullopt;
  }
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view rest = line.substr(space + 1);
  const std::string_view code = rest.substr(0, 3);
  // "404" may end the line or be followed by a blank; "2000" fails on its fourth character.
  if (code.size() != 3 || !allDigits(code) || (rest.size() > 3 && rest[3] != ' ')) return std::nullopt;
  return (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
}

// Values are compared as text and never converted, so a huge length cannot overflow here, while
// "5" beside "05" counts as a conflict.
base::Error checkContentLength(const HttpResponseHead& head) {
  std::optional<std::string_view> length;
  for (const auto& [name, value] : head.headers) {
    if (base::toLowerAscii(name) != "content-length") continue;
    if (!allDigits(value)) return badResponse("invalid Content-Length");
    if (length && *length != value) return badResponse("conflicting Content-Length headers");
    length = value;
  }
  return {};
}

base::Error urlError(const HttpRequest& req, base::Error inner) {
  UrlError record{operationName(req.method), req.url};
  // Formatted before record and inner are moved from below.
  std::string message = base::Sprintf("%s %q: %v", record.op, record.url, inner);
  return base::Error::withRecord(std::move(record), std::move(message), std::move(inner));
}

base::Error clientTimeout(bool headReceived) {
  return base::Error(headReceived
                         ? "context deadline exceeded (Client.Timeout or context cancellation while reading body)"
                         : "context deadline exceeded (Client.Timeout exceeded while awaiting headers)",
                     {}, base::ErrorKind::Timeout);
}

base::Error dialTimeout(const std::string& address) {
  return base::Error(base::Sprintf("dial tcp %s: i/o timeout", address), {}, base::ErrorKind::Timeout);
}

base::Error idleTimeout(const std::string& address, std::chrono::milliseconds limit) {
  return base::Error(
      base::Sprintf("read tcp %s: i/o timeout (nothing received for %s)", address, base::formatDuration(limit)), {},
      base::ErrorKind::Timeout);
}

base::Error connectionReset(std::string_view op, const std::string& address) {
  return base::Error(base::Sprintf("%s tcp %s: connection reset by peer", op, address), {},
                     base::ErrorKind::ConnectionReset);
}

base::Error badResponse(std::string_view what) {
  std::string message = "net/http: malformed HTTP response";
  if (!what.empty()) message += base::Sprintf(" (%s)", what);
  return base::Error(std::move(message), {}, base::ErrorKind::BadResponse);
}

base::Error headTooLarge() { return badResponse(base::Sprintf("head over %d KiB", kMaxResponseHead / 1024)); }

base::Error badStatusLine() { return badResponse("invalid status line"); }

base::Error tlsError(TlsFault fault, std::string host, std::string message) {
  return base::Error::withRecord(TlsError{fault, std::move(host)}, std::move(message));
}

base::Error unexpectedEof() { return base::Error("unexpected EOF", {}, base::ErrorKind::UnexpectedEof); }

// Has the same kind as unexpectedEof, so only the text tells the two apart.
base::Error endOfFile() { return base::Error("EOF", {}, base::ErrorKind::UnexpectedEof); }

}  // namespace detail
}  // namespace sys
