#include <cctype>

#include "base/format.h"
#include "base/strings.h"
#include "sys/http.h"
#include "sys/http_internal.h"

namespace sys {

namespace {

// "GET" -> "Get", as Go names the operation in its errors.
std::string operationName(std::string_view method) {
  std::string op = base::toLowerAscii(method);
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
    if (link->record<UrlError>()) return link->cause();
  }
  return err;
}

const base::Error& stopTransfer() {
  static const base::Error sentinel("http: transfer stopped by the caller");
  return sentinel;
}

base::Result<HttpResponse> httpGet(const base::Context& ctx, const HttpRequest& req, std::size_t maxBody) {
  HttpResponse response;
  const base::Error err = httpFetch(
      ctx, req,
      [&](const HttpResponseHead& head) {
        response.head = head;
        return maxBody == 0 ? stopTransfer() : base::Error();
      },
      [&](std::string_view chunk) {
        const std::size_t room = maxBody - response.body.size();
        response.body.append(chunk.substr(0, room));
        return response.body.size() >= maxBody ? stopTransfer() : base::Error();
      });
  if (err) return base::fail(err);
  return response;
}

namespace detail {

void addHeaderLine(HttpResponseHead& head, std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return;
  head.headers.emplace_back(base::trimSpace(line.substr(0, colon)), base::trimSpace(line.substr(colon + 1)));
}

base::Error urlError(const HttpRequest& req, base::Error inner) {
  UrlError record{operationName(req.method), req.url};
  std::string message = base::Sprintf("%s %q: %v", record.op, record.url, inner);
  return base::Error::withRecord(std::move(record), std::move(message), std::move(inner));
}

base::Error clientTimeout(bool headReceived) {
  return base::Error(headReceived
                         ? "context deadline exceeded (Client.Timeout or context cancellation while reading body)"
                         : "context deadline exceeded (Client.Timeout exceeded while awaiting headers)",
                     {}, base::ErrorKind::Timeout);
}

base::Error tlsError(TlsFault fault, std::string host, std::string message) {
  return base::Error::withRecord(TlsError{fault, std::move(host)}, std::move(message));
}

base::Error unexpectedEof() { return base::errors::New("unexpected EOF"); }

}  // namespace detail
}  // namespace sys
