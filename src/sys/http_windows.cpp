#include "sys/windows_text.h"  // first: sets up <windows.h>

#include <winhttp.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <tuple>

#include "base/format.h"
#include "base/spare_threads.h"
#include "base/strings.h"
#include "sys/http.h"
#include "sys/http_internal.h"
#include "sys/slim_lock_windows.h"

namespace sys {

namespace {

using Clock = base::Context::Clock;

constexpr wchar_t kUserAgent[] = L"tavuro-launcher";
// The body is read ahead by the helper into at most kBuffers buffers at once. WinHTTP under Wine
// returns from a read only once the buffer is full (it receives 8 KiB at a time inside), so the
// size of a read sets how often a chunk is handed over, which costs more than the copy: reads
// start at kMinRead and double up to kMaxRead while each fills within kQuickRead, and halve when
// one takes longer, so that a fast link is read in few hand-offs and a slow one still shows its
// progress a few times a second. But a full read waits for the whole buffer: a body that trickles
// would be handed over late or never, where libcurl hands over every receive, and the file step
// tells a slow transfer from a stalled one by the bytes handed over. So reads first take what has
// arrived, until such reads gather kMinRead within kQuickRead (the link keeps ahead of us), and
// again after a full read that took kSlowRead (a link that gives less than kMinRead in that time).
constexpr DWORD kMinRead = 64 * 1024;
constexpr DWORD kMaxRead = 1024 * 1024;
constexpr auto kQuickRead = std::chrono::milliseconds(200);
constexpr auto kSlowRead = std::chrono::seconds(1);
constexpr std::size_t kBuffers = 3;
// WinHTTP's own defaults, written out because the Linux source keeps the same ones: no limit on
// name lookup, a minute to connect. The silence while sending or receiving is the request's.
constexpr int kResolveLimitMs = 0;
constexpr int kConnectLimitMs = 60'000;
// What Winsock's errors are when WinHTTP passes them on as they are, as Wine's does.
constexpr DWORD kSocketReset = 10054;     // WSAECONNRESET
constexpr DWORD kSocketTimedOut = 10060;  // WSAETIMEDOUT

// A piece of the body as one read gave it.
struct Chunk {
  static Chunk allocate() { return {std::make_unique_for_overwrite<char[]>(kMaxRead), 0}; }
  std::string_view view() const { return {bytes.get(), size}; }

  std::unique_ptr<char[]> bytes;  // kMaxRead bytes
  DWORD size = 0;
};

// One request's handles and the helper thread that makes WinHTTP's blocking calls on them. The
// caller must be able to walk away from a call still running, when the context ends or the total
// limit passes: everything the call touches lives here, owned jointly with the helper, and the
// last owner closes the request handle. Closing it any earlier, while the helper may be about to
// start a call on it, would let that call reach whatever request got the same handle value
// meanwhile. So a call the caller walked away from runs on until the server sends something or
// the idle limit passes, on Windows too, where closing the handle would have cancelled it.
struct Exchange {
  explicit Exchange(std::shared_ptr<HttpClient::Connections> kept) : connections(std::move(kept)) {}
  ~Exchange() {
    if (request) WinHttpCloseHandle(request);
  }

  std::shared_ptr<HttpClient::Connections> connections;  // the session outlives the request
  HINTERNET request = nullptr;                           // set before the helper starts, closed by the last owner
  std::string body;  // sent from here: it must outlive a call the caller walked away from

  // Results of the last call, read by the caller once the call is done.
  DWORD error = 0;
  bool connected = false;      // the request went out on a connection, from the status callback
  bool newConnection = false;  // that connection was made for it, not kept from an earlier request
  std::string redirectedTo;    // the last redirect WinHTTP followed, from its status callback
  DWORD secureFailure = 0;     // WINHTTP_CALLBACK_STATUS_FLAG_* of a failed certificate check

  // The response body as the helper reads it ahead: chunks wait in `filled` until the caller
  // takes them, and come back through `spare` once passed on, so at most kBuffers exist.
  std::deque<Chunk> filled;
  std::vector<Chunk> spare;

  detail::SlimMutex mu;
  detail::SlimCondition cv;
  std::function<void()> job;  // the call the helper is to make
  bool jobDone = false;
  bool ended = false;  // the context ended
  bool quit = false;   // the caller is gone
};

// One read of up to `size` bytes into `chunk`; an empty chunk is the end of the body. Gives
// WinHTTP's error, or 0.
DWORD readChunk(const Exchange& exchange, Chunk& chunk, DWORD size) {
  chunk.size = 0;
  return WinHttpReadData(exchange.request, chunk.bytes.get(), size, &chunk.size) ? 0 : GetLastError();
}

// As readChunk, but waits only for the first bytes and takes what has arrived by then.
DWORD readArrived(const Exchange& exchange, Chunk& chunk, DWORD size) {
  DWORD available = 0;
  chunk.size = 0;
  if (!WinHttpQueryDataAvailable(exchange.request, &available)) return GetLastError();
  if (available == 0) return 0;  // the end of the body
  return readChunk(exchange, chunk, std::min(available, size));
}

// The helper's job while the body lasts: reads into every spare buffer until the body ends, a
// read fails or the caller is gone.
void readAhead(Exchange& exchange) {
  bool arrivedOnly = true;
  DWORD gathered = 0;  // by the reads of what had arrived, since `since`
  auto since = Clock::now();
  for (DWORD size = kMinRead;;) {
    Chunk chunk;
    {
      std::unique_lock lock(exchange.mu);
      exchange.cv.wait(lock, [&] { return !exchange.spare.empty() || exchange.quit; });
      if (exchange.quit) return;
      chunk = std::move(exchange.spare.back());
      exchange.spare.pop_back();
    }
    DWORD error = 0;
    if (arrivedOnly) {
      error = readArrived(exchange, chunk, size);
      gathered += chunk.size;
      if (gathered >= kMinRead) {
        const auto now = Clock::now();
        arrivedOnly = now - since >= kQuickRead;
        gathered = 0;
        since = now;
      }
    } else {
      const auto start = Clock::now();
      error = readChunk(exchange, chunk, size);
      const auto took = Clock::now() - start;
      size = took < kQuickRead ? std::min(size * 2, kMaxRead) : std::max(size / 2, kMinRead);
      if (took >= kSlowRead) {
        arrivedOnly = true;
        gathered = 0;
        since = Clock::now();
      }
    }
    std::lock_guard lock(exchange.mu);
    if (error || chunk.size == 0) {
      exchange.error = error;
      return;  // the helper's loop then marks the job done
    }
    exchange.filled.push_back(std::move(chunk));
    exchange.cv.notify_all();
  }
}

void helperLoop(const std::shared_ptr<Exchange>& exchange) {
  std::unique_lock lock(exchange->mu);
  for (;;) {
    exchange->cv.wait(lock, [&] { return exchange->job || exchange->quit; });
    if (exchange->quit) return;
    auto job = std::move(exchange->job);
    exchange->job = nullptr;
    lock.unlock();
    job();
    lock.lock();
    exchange->jobDone = true;
    exchange->cv.notify_all();
  }
}

enum class Outcome { Done, Ended, TimedOut };

// The caller's side of an exchange: hands calls to the helper and waits for them, for the end
// of the context or for the total limit, whichever comes first.
class Caller {
 public:
  Caller(const base::Context& ctx, std::shared_ptr<HttpClient::Connections> connections)
      : exchange_(std::make_shared<Exchange>(std::move(connections))) {
    registration_ = ctx.onCancel([exchange = exchange_] {
      std::lock_guard lock(exchange->mu);
      exchange->ended = true;
      exchange->cv.notify_all();
    });
  }

  // A call still running keeps the exchange; the helper leaves once it returns.
  ~Caller() {
    registration_.release();
    std::lock_guard lock(exchange_->mu);
    exchange_->quit = true;
    exchange_->cv.notify_all();
  }

  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;

  Exchange& exchange() { return *exchange_; }

  Outcome call(std::function<void()> job, std::optional<Clock::time_point> limit) {
    if (!post(job)) {
      // No thread to spare: make the call here, only the cancellation loses its promptness.
      job();
      return Outcome::Done;
    }
    return wait([&] { return exchange_->jobDone; }, limit);
  }

  // Reads the body through `onChunk` until it ends or a read fails (the error is then in
  // exchange().error); Done unless the context or the limit ended it first. The helper reads
  // ahead while the caller passes a chunk on, so neither waits for the other as long as the
  // server keeps sending.
  Outcome readBody(const std::function<bool(std::string_view)>& onChunk, std::optional<Clock::time_point> limit) {
    {
      std::lock_guard lock(exchange_->mu);
      while (exchange_->spare.size() < kBuffers) exchange_->spare.push_back(Chunk::allocate());
    }
    if (!post([exchange = exchange_.get()] { readAhead(*exchange); })) {
      for (Chunk chunk = Chunk::allocate();
           !(exchange_->error = readChunk(*exchange_, chunk, kMinRead)) && chunk.size > 0;) {
        if (!onChunk(chunk.view())) break;
      }
      return Outcome::Done;
    }
    for (;;) {
      const Outcome outcome = wait([&] { return !exchange_->filled.empty() || exchange_->jobDone; }, limit);
      if (outcome != Outcome::Done) return outcome;
      std::unique_lock lock(exchange_->mu);
      if (exchange_->filled.empty()) return Outcome::Done;  // the helper has seen the end
      Chunk chunk = std::move(exchange_->filled.front());
      exchange_->filled.pop_front();
      lock.unlock();
      const bool more = onChunk(chunk.view());
      lock.lock();
      exchange_->spare.push_back(std::move(chunk));
      exchange_->cv.notify_all();
      if (!more) return Outcome::Done;
    }
  }

 private:
  // Hands `job` to the helper, which takes a thread on first use; false when no thread could be
  // started.
  bool post(std::function<void()> job) {
    if (!helperStarted_) {
      try {
        base::runOnSpareThread([exchange = exchange_] { helperLoop(exchange); });
        helperStarted_ = true;
      } catch (const std::system_error&) {
        return false;
      }
    }
    std::lock_guard lock(exchange_->mu);
    exchange_->job = std::move(job);
    exchange_->jobDone = false;
    exchange_->cv.notify_all();
    return true;
  }

  // Waits until `ready` holds, the context ends or the limit passes, whichever comes first. The
  // context and the limit are checked even when `ready` already holds, so that a body that never
  // stops arriving cannot keep them waiting.
  template <class Ready>
  Outcome wait(const Ready& ready, std::optional<Clock::time_point> limit) {
    std::unique_lock lock(exchange_->mu);
    const auto settled = [&] { return ready() || exchange_->ended; };
    if (limit) {
      exchange_->cv.wait_until(lock, *limit, settled);
    } else {
      exchange_->cv.wait(lock, settled);
    }
    if (exchange_->ended) return Outcome::Ended;
    if (limit && Clock::now() >= *limit) return Outcome::TimedOut;
    return Outcome::Done;
  }

  std::shared_ptr<Exchange> exchange_;
  base::Context::Registration registration_;
  bool helperStarted_ = false;
};

struct Target {
  bool secure = false;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring pathAndQuery;
};

base::Result<Target> parseUrl(const std::string& url) {
  // WinHTTP cannot take other schemes apart at all, so they are told apart first.
  if (const auto end = url.find("://"); end != std::string::npos) {
    const std::string scheme = base::toLowerAscii(std::string_view(url).substr(0, end));
    if (scheme != "http" && scheme != "https")
      return base::fail(base::Errorf("unsupported protocol scheme %q", scheme));
  }
  const std::wstring wide = detail::widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) {
    return base::fail(base::errors::New("invalid URL"));
  }
  Target target;
  target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  target.port = parts.nPort;
  target.pathAndQuery.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.pathAndQuery.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.pathAndQuery.empty()) target.pathAndQuery = L"/";
  return target;
}

// The system's proxy settings, automatic detection where the system has it (Windows 8.1 on).
HINTERNET openSession() {
  HINTERNET session =
      WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session) {
    session =
        WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  }
  return session;
}

// The fault of a failed secure connection: the certificate's flags from the status callback where
// WinHTTP gave them, else what its error code says. Wine's WinHTTP may give neither, only a
// generic channel error.
TlsFault secureFault(DWORD code, DWORD flags) {
  if (code == ERROR_WINHTTP_SECURE_CERT_REVOKED || (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED))
    return TlsFault::TlsRevoked;
  if (code == ERROR_WINHTTP_SECURE_INVALID_CA || (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA))
    return TlsFault::TlsUntrusted;
  if (code == ERROR_WINHTTP_SECURE_CERT_DATE_INVALID || (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID))
    return TlsFault::TlsExpired;
  if (code == ERROR_WINHTTP_SECURE_CERT_CN_INVALID || (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID))
    return TlsFault::TlsWrongHost;
  if (code == ERROR_WINHTTP_SECURE_INVALID_CERT || (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT))
    return TlsFault::TlsUntrusted;
  return TlsFault::TlsOther;
}

// The detail's words for a fault, as the Linux build's checks word them.
const char* secureFaultWords(TlsFault fault) {
  switch (fault) {
    case TlsFault::TlsUntrusted:
      return "certificate signed by unknown authority";
    case TlsFault::TlsExpired:
      return "certificate has expired or is not yet valid";
    case TlsFault::TlsWrongHost:
      return "certificate is not valid for this host name";
    case TlsFault::TlsRevoked:
      return "certificate has been revoked";
    case TlsFault::TlsNotTls:
    case TlsFault::TlsOther:
      break;
  }
  return nullptr;
}

base::Error secureFailure(DWORD code, DWORD flags, const Target& target) {
  const TlsFault fault = secureFault(code, flags);
  std::string host = detail::narrow(target.host);
  if (const char* words = secureFaultWords(fault)) {
    return detail::tlsError(fault, std::move(host),
                            base::Sprintf("tls: failed to verify certificate: %s (WinHTTP error %d)", words, code));
  }
  return detail::tlsError(fault, std::move(host),
                          base::Sprintf("net/http: TLS handshake error (WinHTTP error %d)", code));
}

}  // namespace

// One WinHTTP session, which keeps its connections alive between requests, and one connection
// handle per server, made on the first request to it.
struct HttpClient::Connections {
  Connections() : session(openSession()) {}
  ~Connections() {
    for (const auto& [server, handle] : servers) WinHttpCloseHandle(handle);
    if (session) WinHttpCloseHandle(session);
  }

  // The connection handle for the target's server, or null with WinHTTP's error in `error`.
  HINTERNET connectionTo(const Target& target, DWORD& error) {
    std::lock_guard lock(mu);
    if (!session) {
      error = sessionError;
      return nullptr;
    }
    const auto key = std::make_tuple(target.secure, target.host, target.port);
    if (const auto found = servers.find(key); found != servers.end()) return found->second;
    HINTERNET handle = WinHttpConnect(session, target.host.c_str(), target.port, 0);
    if (!handle) {
      error = GetLastError();
      return nullptr;
    }
    servers.emplace(key, handle);
    return handle;
  }

  HINTERNET session;
  DWORD sessionError = session ? 0 : GetLastError();
  std::mutex mu;
  std::map<std::tuple<bool, std::wstring, INTERNET_PORT>, HINTERNET> servers;  // guarded by mu
};

namespace {

// What the caller knows of an exchange when a call on it fails.
struct FailureScene {
  const Target& target;
  std::chrono::milliseconds idleLimit;
  bool connected = false;     // the request went out on a connection
  bool headReceived = false;  // the head was read: a failure is within the body
  DWORD secureFlags = 0;      // WINHTTP_CALLBACK_STATUS_FLAG_* of a failed certificate check
};

base::Error transportError(DWORD code, const FailureScene& scene) {
  const Target& target = scene.target;
  const std::string host = detail::narrow(target.host);
  const std::string address =
      base::Sprintf(host.find(':') != std::string::npos ? "[%s]:%d" : "%s:%d", host, target.port);
  switch (code) {
    case ERROR_WINHTTP_CANNOT_CONNECT:
      // WinHTTP does not say why; a refusal is by far the usual reason.
      return base::Error(base::Sprintf("dial tcp %s: connectex: No connection could be made because the target "
                                       "machine actively refused it.",
                                       address),
                         {}, base::ErrorKind::ConnectionRefused);
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return base::errors::New(base::Sprintf("dial tcp: lookup %s: no such host", host));
    case ERROR_WINHTTP_TIMEOUT:
    case kSocketTimedOut:
      return scene.connected ? detail::idleTimeout(address, scene.idleLimit) : detail::dialTimeout(address);
    case kSocketReset:
      return detail::connectionReset("read", address);
    case ERROR_WINHTTP_CONNECTION_ERROR:
      // Windows's word for a connection reset or closed early alike.
      return scene.headReceived ? detail::unexpectedEof() : detail::endOfFile();
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      // Wine's WinHTTP gives it when the first line is not an HTTP status line, an empty answer
      // included.
      return detail::badStatusLine();
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
      return detail::headTooLarge();
    case ERROR_WINHTTP_REDIRECT_FAILED:
      return base::errors::New("net/http: redirect not followed (too many, or from https to http)");
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      return secureFailure(code, scene.secureFlags, target);
    default:
      return base::errors::New(base::Sprintf("net/http: WinHTTP error %d", code));
  }
}

// The scheme of an absolute URL when it is neither http nor https.
std::optional<std::string> otherScheme(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string scheme = base::toLowerAscii(url.substr(0, colon));
  const bool isScheme = std::isalpha(static_cast<unsigned char>(scheme[0])) && std::ranges::all_of(scheme, [](char c) {
                          return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
                        });
  if (!isScheme || scheme == "http" || scheme == "https") return std::nullopt;
  return scheme;
}

// A redirect to another scheme (file:, ftp:) is refused as the other platform's client refuses
// it, naming that scheme. Depending on the version, WinHTTP hands it back as the response or
// follows it as a path on the same server; the status callback sees it in either case.
std::optional<std::string> refusedRedirectScheme(const Exchange& exchange, const HttpResponseHead& head) {
  if (auto scheme = otherScheme(exchange.redirectedTo)) return scheme;
  if (head.status < 300 || head.status >= 400 || head.status == 304) return std::nullopt;
  return otherScheme(head.header("Location"));
}

// Runs on the thread that sends the request, so its notes are read once that call is done.
void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information, DWORD) {
  if (!context) return;
  auto* exchange = reinterpret_cast<Exchange*>(context);
  if (status == WINHTTP_CALLBACK_STATUS_SENDING_REQUEST) {
    exchange->connected = true;
  } else if (status == WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER) {
    exchange->newConnection = true;
  } else if (!information) {
    return;
  } else if (status == WINHTTP_CALLBACK_STATUS_REDIRECT) {
    exchange->redirectedTo = detail::narrow(static_cast<const wchar_t*>(information));
  } else if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE) {
    exchange->secureFailure = *static_cast<const DWORD*>(information);
  }
}

base::Error openRequest(Exchange& exchange, const HttpRequest& req, const Target& target) {
  DWORD error = 0;
  HINTERNET connection = exchange.connections->connectionTo(target, error);
  if (connection) {
    exchange.request =
        WinHttpOpenRequest(connection, detail::widen(req.method).c_str(), target.pathAndQuery.c_str(), nullptr,
                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, target.secure ? WINHTTP_FLAG_SECURE : 0);
    if (!exchange.request) error = GetLastError();
  }
  HINTERNET request = exchange.request;
  const FailureScene scene{.target = target, .idleLimit = req.idleTimeout};
  if (!request) return transportError(error, scene);
  WinHttpSetStatusCallback(request, onStatus,
                           WINHTTP_CALLBACK_FLAG_CONNECT_TO_SERVER | WINHTTP_CALLBACK_FLAG_SEND_REQUEST |
                               WINHTTP_CALLBACK_FLAG_REDIRECT | WINHTTP_CALLBACK_FLAG_SECURE_FAILURE,
                           0);
  // WinHTTP gives up on a socket that receives (or sends) nothing for the idle limit, waiting for
  // the head as within the body.
  DWORD idleMs = static_cast<DWORD>(req.idleTimeout.count());
  if (!WinHttpSetTimeouts(request, kResolveLimitMs, kConnectLimitMs, static_cast<int>(idleMs),
                          static_cast<int>(idleMs)) ||
      !WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &idleMs, sizeof(idleMs))) {
    return transportError(GetLastError(), scene);
  }
  if (!req.followRedirects) {
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    if (!WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof(never))) {
      return transportError(GetLastError(), scene);
    }
  }
  for (const auto& [name, value] : req.headers) {
    const std::wstring line = detail::widen(name + ": " + value);
    if (!WinHttpAddRequestHeaders(request, line.c_str(), static_cast<DWORD>(line.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
      return base::errors::New(base::Sprintf("net/http: invalid header field %q", name));
    }
  }
  exchange.body = req.body;
  return {};
}

// The final response's head as WinHTTP kept it, checked as the other platform checks it: WinHTTP
// itself takes "HTTP/1.1 2x0" for status 2, a head of any size and any Content-Length.
base::Result<HttpResponseHead> readHead(HINTERNET request) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                      WINHTTP_NO_HEADER_INDEX);
  std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return base::fail(detail::badStatusLine());
  }
  raw.resize(size / sizeof(wchar_t));
  const std::string text = detail::narrow(raw);
  if (text.size() > kMaxResponseHead) return base::fail(detail::headTooLarge());
  HttpResponseHead head;
  const auto status = detail::parseStatusLine(std::string_view(text).substr(0, text.find('\n')));
  if (!status) return base::fail(detail::badStatusLine());
  head.status = *status;
  for (std::size_t start = text.find('\n'); start != std::string::npos && start + 1 < text.size();) {
    const std::size_t end = text.find('\n', start + 1);
    detail::addHeaderLine(head,
                          std::string_view(text).substr(start + 1, end == std::string::npos ? end : end - start - 1));
    start = end;
  }
  if (base::Error err = detail::checkContentLength(head)) return base::fail(std::move(err));
  return head;
}

// Whether a response carries a body whose length Content-Length announces.
std::optional<unsigned long long> announcedLength(const HttpRequest& req, const HttpResponseHead& head) {
  if (req.method == "HEAD" || head.status < 200 || head.status == 204 || head.status == 304) return std::nullopt;
  const std::string value = head.header("Content-Length");
  if (value.empty() || !head.header("Transfer-Encoding").empty()) return std::nullopt;
  char* end = nullptr;
  const unsigned long long length = std::strtoull(value.c_str(), &end, 10);
  if (end == value.c_str() || *end != '\0') return std::nullopt;
  return length;
}

// Whether a call that sent the request lost its connection before any answer came.
bool lostBeforeAnswer(DWORD error) {
  // Wine's WinHTTP words a connection that ended before its first byte as a bad status line.
  return error == kSocketReset || error == ERROR_WINHTTP_CONNECTION_ERROR ||
         error == ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
}

// How one attempt at a request ended.
struct Attempt {
  Attempt(base::Error error, bool onDeadConnection = false)
      : err(std::move(error)), staleConnection(onDeadConnection) {}

  base::Error err;
  bool staleConnection;  // a kept connection turned out closed before any answer: worth another attempt
};

Attempt transfer(const base::Context& ctx, const std::shared_ptr<HttpClient::Connections>& connections,
                 const HttpRequest& req, const Target& target, std::optional<Clock::time_point> limit,
                 const HttpHeadFunc& onHead, const HttpBodyFunc& onBody) {
  Caller caller(ctx, connections);
  Exchange& exchange = caller.exchange();
  if (base::Error err = openRequest(exchange, req, target)) return detail::urlError(req, err);

  bool headReceived = false;
  const auto interrupted = [&](Outcome outcome) {
    return detail::urlError(req, outcome == Outcome::Ended ? ctx.err() : detail::clientTimeout(headReceived));
  };
  const auto failed = [&](base::Error inner) { return detail::urlError(req, std::move(inner)); };
  // A callback's error comes back as it is; its request to stop is no error at all.
  const auto stopped = [](base::Error err) { return base::errors::is(err, stopTransfer()) ? base::Error() : err; };

  Outcome outcome = caller.call(
      [&exchange] {
        HINTERNET request = exchange.request;
        auto* body = exchange.body.empty() ? WINHTTP_NO_REQUEST_DATA : exchange.body.data();
        const auto length = static_cast<DWORD>(exchange.body.size());
        const auto context = reinterpret_cast<DWORD_PTR>(&exchange);  // for onStatus
        const bool ok = WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, length, length, context) &&
                        WinHttpReceiveResponse(request, nullptr);
        exchange.error = ok ? 0 : GetLastError();
      },
      limit);
  if (outcome != Outcome::Done) return interrupted(outcome);
  if (exchange.error) {
    return {failed(transportError(exchange.error, {.target = target,
                                                   .idleLimit = req.idleTimeout,
                                                   .connected = exchange.connected,
                                                   .secureFlags = exchange.secureFailure})),
            exchange.connected && !exchange.newConnection && lostBeforeAnswer(exchange.error)};
  }

  auto head = readHead(exchange.request);
  if (!head) return failed(head.error());
  headReceived = true;
  if (const auto scheme = refusedRedirectScheme(exchange, *head)) {
    return failed(base::errors::New(base::Sprintf("unsupported protocol scheme %q", *scheme)));
  }
  if (base::Error err = onHead(*head)) return stopped(err);
  const auto expected = announcedLength(req, *head);

  unsigned long long received = 0;
  base::Error callbackErr;
  outcome = caller.readBody(
      [&](std::string_view chunk) {
        received += chunk.size();
        callbackErr = onBody(chunk);
        return !callbackErr;
      },
      limit);
  if (outcome != Outcome::Done) return interrupted(outcome);
  if (callbackErr) return stopped(callbackErr);
  if (exchange.error) {
    return failed(transportError(
        exchange.error, {.target = target, .idleLimit = req.idleTimeout, .connected = true, .headReceived = true}));
  }
  // WinHTTP may take a connection closed early for the end of the body; Wine's takes a reset so too.
  if (expected && received < *expected) return failed(detail::unexpectedEof());
  return base::Error();
}

base::Error fetchThrough(const base::Context& ctx, const std::shared_ptr<HttpClient::Connections>& connections,
                         const HttpRequest& req, const HttpHeadFunc& onHead, const HttpBodyFunc& onBody) {
  if (base::Error err = ctx.err()) return detail::urlError(req, err);
  auto target = parseUrl(req.url);
  if (!target) return detail::urlError(req, target.error());
  std::optional<Clock::time_point> limit;
  if (req.totalTimeout.count() > 0) limit = Clock::now() + req.totalTimeout;
  // A server may close a kept connection just as a request goes out on it (an idle limit, a
  // restart), and neither side can see that coming. WinHTTP drops the dead connection; the
  // request, unanswered, goes again, as curl does on the other platform. The bound only guards
  // against a WinHTTP that kept handing out the same dead connection.
  constexpr int kAttempts = 5;
  for (int attempt = 1;; ++attempt) {
    Attempt outcome = transfer(ctx, connections, req, *target, limit, onHead, onBody);
    if (!outcome.staleConnection || attempt == kAttempts) return std::move(outcome.err);
  }
}

}  // namespace

HttpClient::HttpClient() : connections_(std::make_shared<Connections>()) {}

HttpClient::~HttpClient() = default;

base::Error HttpClient::fetch(const base::Context& ctx, const HttpRequest& req, const HttpHeadFunc& onHead,
                              const HttpBodyFunc& onBody) {
  return fetchThrough(ctx, connections_, req, onHead, onBody);
}

// A session of its own, so a request without a client shares nothing with any other.
base::Error httpFetch(const base::Context& ctx, const HttpRequest& req, const HttpHeadFunc& onHead,
                      const HttpBodyFunc& onBody) {
  return fetchThrough(ctx, std::make_shared<HttpClient::Connections>(), req, onHead, onBody);
}

}  // namespace sys
