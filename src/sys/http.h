// An HTTP(S) client: libcurl on Linux, WinHTTP on Windows (system proxy and certificates).
//
// Transport failures come back as a UrlError whose text reads like Go's client,
//   Get "http://127.0.0.1:1/x": dial tcp 127.0.0.1:1: connect: connection refused
// and whose cause is the inner error without the address (withoutUrl gives it). Both platforms
// word a fault alike and mark it with a kind that callers find in the chain:
//   dial tcp ADDR: connect: connection refused              ConnectionRefused
//   dial tcp ADDR: i/o timeout                              Timeout: no connection within a minute
//   read tcp ADDR: i/o timeout (nothing received for 30s)   Timeout: the request's idleTimeout
//   read tcp ADDR: connection reset by peer                 ConnectionReset
//   EOF / unexpected EOF                                    UnexpectedEof: closed before the answer
//                                                           began / before its body ended
//   net/http: malformed HTTP response (WHAT)                BadResponse: WHAT, where the platform
//       tells it, is "invalid status line", "head over 64 KiB" (kMaxResponseHead), "invalid
//       Content-Length" or "conflicting Content-Length headers"
//   context deadline exceeded (Client.Timeout ...)          Timeout: the request's totalTimeout
// and Canceled / DeadlineExceeded when the context ended; a failed secure connection carries a
// TlsError. Wine's WinHTTP hides three faults before they reach this code: it cuts a header line
// at 1459 bytes and reads on, takes a reset within the body for its end (so: unexpected EOF), and
// an answer closed before its first byte for an invalid status line. HTTP statuses are never
// errors; the caller checks them. Bodies are passed on as the server sent them: nothing is
// decompressed.
//
// Certificates are always verified against the system's authorities. For diagnosis the Linux
// build takes its authorities from the PEM file named by TAVURO_CA_FILE instead (the Windows
// build has no such knob: there an authority is trusted through the system's Root store).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/errors.h"

namespace sys {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// How long a request waits for the server's next byte, unless the request says otherwise.
inline constexpr std::chrono::milliseconds kHttpIdleLimit = std::chrono::seconds(30);
// The largest response head taken (status line and headers); a larger one is a bad response.
inline constexpr std::size_t kMaxResponseHead = 64 * 1024;

struct HttpRequest {
  std::string method = "GET";
  std::string url{};
  HttpHeaders headers{};  // e.g. {"Range", "bytes=100-"}
  std::string body{};
  std::chrono::milliseconds totalTimeout{0};  // the whole exchange, body included; 0 = no limit
  // Once connected, this long without a byte from the server ends the request with a Timeout,
  // while waiting for the head as within the body. Connecting has a minute of its own.
  std::chrono::milliseconds idleTimeout = kHttpIdleLimit;
  // Off: a redirect is the answer itself (3xx with its Location), so headers that carry a secret
  // never travel to whatever host the Location names.
  bool followRedirects = true;
};

struct HttpResponseHead {
  int status = 0;
  HttpHeaders headers;  // in the order received, names as the server wrote them

  // The first value of the header `name` (any letter case), or "" when there is none.
  std::string header(std::string_view name) const;
};

struct HttpResponse {
  HttpResponseHead head;
  std::string body;
};

// The record of a transport failure: which operation on which address.
struct UrlError {
  std::string op;  // "Get", "Post", ...
  std::string url;
};

// Why a secure connection failed, as far as the platform tells.
enum class TlsFault {
  TlsUntrusted,  // no trusted authority signed the certificate (a self-signed one included)
  TlsExpired,    // outside the certificate's dates: expired, not yet valid, or a wrong clock here
  TlsWrongHost,  // the certificate is for another host name
  TlsRevoked,
  TlsNotTls,  // the server answered without TLS (plain HTTP on the HTTPS port)
  TlsOther,   // the handshake failed and the platform does not say why
};

// The record of a failed secure connection to `host`.
struct TlsError {
  TlsFault fault = TlsFault::TlsOther;
  std::string host;
};

// The environment variable through which the Linux build takes its authorities.
inline constexpr char kCaFileVariable[] = "TAVURO_CA_FILE";

// When the chain holds a UrlError: the inner error's text over `err` itself, so that texts shown to
// people do not repeat an address while its kinds and records (the UrlError's too) stay findable.
// Else `err` itself.
base::Error withoutUrl(const base::Error& err);

// Returned from an httpFetch callback to end the transfer early without an error.
const base::Error& stopTransfer();

using HttpHeadFunc = std::function<base::Error(const HttpResponseHead& head)>;
using HttpBodyFunc = std::function<base::Error(std::string_view chunk)>;

// Sends `req` and streams the answer: onHead once with the final response (after redirects),
// then onBody for each chunk as it arrives. The callbacks run on the calling thread. An error
// returned by a callback ends the transfer and is returned as it is; stopTransfer() ends it with
// no error. The connection and the body are released before this returns, on every path. The
// context's end or the request's totalTimeout stops a transfer within a fraction of a second,
// also while the server sends nothing. Whatever the totalTimeout, the request's idleTimeout (30 s
// by default) without a byte from the server ends the transfer with a Timeout error, on both
// platforms at the same moment; a slow transfer that keeps moving is never cut.
base::Error httpFetch(const base::Context& ctx, const HttpRequest& req, const HttpHeadFunc& onHead,
                      const HttpBodyFunc& onBody);

// A client kept for many requests, so that requests to one server, one after another, reuse its
// connections (and their TLS sessions) instead of paying a new handshake each time. fetch() may
// run on several threads at once; each running request has a connection of its own. A kept
// connection that the server has closed meanwhile is replaced without failing the request. Every
// fetch() must have returned before the client is destroyed.
class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // As httpFetch, over the client's kept connections.
  base::Error fetch(const base::Context& ctx, const HttpRequest& req, const HttpHeadFunc& onHead,
                    const HttpBodyFunc& onBody);

  struct Connections;  // the platform's kept connections

 private:
  std::shared_ptr<Connections> connections_;
};

// Sends `req` (whatever its method) and keeps the whole answer in memory, the body cut at maxBody
// bytes (the rest is not read, and the cut is not an error).
base::Result<HttpResponse> httpGet(const base::Context& ctx, const HttpRequest& req, std::size_t maxBody);

}  // namespace sys
