#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/format.h"
#include "base/strings.h"
#include "sys/http.h"
#include "sys/http_internal.h"

namespace sys {

namespace {

using Clock = base::Context::Clock;

constexpr char kUserAgent[] = "tavuro-launcher";
constexpr long kMaxRedirects = 10;  // as Go's client
// WinHTTP's limit, so both platforms give up on an unreachable server alike.
constexpr long kConnectLimitMs = 60'000;
// Bodies arrive in chunks of up to this size, as on Windows; curl's 16 KiB default costs a
// receive and a poll per 16 KiB of a large download.
constexpr long kReceiveBufferBytes = 64 * 1024;
// Idle connections one lane keeps: its requests go to one server, a redirect's target aside.
constexpr long kLaneConnections = 4;

void globalInit() {
  // curl_global_init is not thread-safe by itself; a function-local static runs it once.
  static const CURLcode initialized = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)initialized;
}

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct SlistCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct ShareCleanup {
  void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};

// A multi handle that runs one transfer at a time and keeps, in its own cache, the connections
// its transfers leave behind. curl does not support one connection cache used by several threads
// at once, so every thread that fetches has a lane of its own while it fetches.
using Lane = std::unique_ptr<CURLM, MultiCleanup>;

// One part of a URL (scheme, host), for messages that must not hold the whole address.
std::string urlPart(const std::string& url, CURLUPart which) {
  std::string text;
  if (CURLU* parsed = curl_url()) {
    char* part = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_get(parsed, which, &part, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      text = part;
      curl_free(part);
    }
    curl_url_cleanup(parsed);
  }
  return text;
}

// Certificates are always checked, peer and host name; the diagnostic variable only changes whose
// authorities count.
void setCertificateChecks(CURL* easy) {
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const char* file = std::getenv(kCaFileVariable); file && *file) curl_easy_setopt(easy, CURLOPT_CAINFO, file);
}

// The fault behind OpenSSL's verdict on the chain. curl checks the host name itself, before it
// reads that verdict; when the name fails, the verdict stays at curl's "not read" (1, unspecified).
TlsFault verificationFault(long verdict) {
  switch (verdict) {
    case X509_V_OK:
    case X509_V_ERR_UNSPECIFIED:
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return TlsFault::TlsWrongHost;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return TlsFault::TlsExpired;
    case X509_V_ERR_CERT_REVOKED:
      return TlsFault::TlsRevoked;
    default:
      return TlsFault::TlsUntrusted;
  }
}

bool isFollowedRedirect(const HttpResponseHead& head) {
  return head.status >= 300 && head.status < 400 && head.status != 304 && !head.header("Location").empty();
}

Lane newLane() {
  Lane lane(curl_multi_init());
  if (lane) curl_multi_setopt(lane.get(), CURLMOPT_MAXCONNECTS, kLaneConnections);
  return lane;
}

// One transfer on a lane: the easy handle, the head being collected and what the callbacks
// decided.
class Transfer {
 public:
  // With a `share`, the transfer takes its name lookups and TLS sessions from it.
  Transfer(const HttpRequest& req, const HttpHeadFunc& onHead, const HttpBodyFunc& onBody, CURLM* lane, CURLSH* share)
      : req_(req), onHead_(onHead), onBody_(onBody), lane_(lane), share_(share) {}

  // Taking the easy handle out leaves its connection in the lane's cache when it can serve again.
  ~Transfer() {
    if (added_) curl_multi_remove_handle(lane_, easy_.get());
  }

  base::Error setUp() {
    easy_.reset(curl_easy_init());
    if (!easy_ || !lane_) return base::errors::New("net/http: cannot start a transfer");
    CURL* e = easy_.get();
    errorBuffer_[0] = '\0';
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(e, CURLOPT_URL, req_.url.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, req_.followRedirects ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(e, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, kConnectLimitMs);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Transfer::requestCallback);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::headerCallback);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::writeCallback);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    setCertificateChecks(e);
    if (share_) curl_easy_setopt(e, CURLOPT_SHARE, share_);

    if (req_.method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (req_.method != "GET" || !req_.body.empty()) {
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, req_.body.data());
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req_.body.size()));
      if (req_.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req_.method.c_str());
    }

    curl_slist* list = nullptr;
    for (const auto& [name, value] : req_.headers) {
      list = curl_slist_append(list, (name + ": " + value).c_str());
    }
    // No "Expect: 100-continue" round trip before a body: servers of ours never need it.
    list = curl_slist_append(list, "Expect:");
    // A body goes with the caller's Content-Type or none, not curl's form encoding.
    const bool typed = std::ranges::any_of(
        req_.headers, [](const auto& header) { return base::toLowerAscii(header.first) == "content-type"; });
    if (!typed) list = curl_slist_append(list, "Content-Type:");
    headerList_.reset(list);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);

    if (curl_multi_add_handle(lane_, e) != CURLM_OK) return base::errors::New("net/http: cannot start a transfer");
    added_ = true;
    return {};
  }

  // Drives the transfer until it ends, the context ends, the total limit runs out or the server
  // stays silent for the idle limit. curl's own low-speed limit would not do for the last: it
  // averages over the last seconds, so a stall is seen some seconds late.
  base::Error run(const base::Context& ctx) {
    std::atomic<bool> ended{false};
    // curl_multi_wakeup is the one call that is safe from another thread.
    const auto registration = ctx.onCancel([&ended, lane = lane_] {
      ended = true;
      curl_multi_wakeup(lane);
    });
    std::optional<Clock::time_point> limit;
    if (req_.totalTimeout.count() > 0) limit = Clock::now() + req_.totalTimeout;

    for (;;) {
      int running = 0;
      if (curl_multi_perform(lane_, &running) != CURLM_OK) {
        return detail::urlError(req_, base::errors::New("net/http: transfer failed"));
      }
      if (stopped_) return outcome();
      if (running == 0) break;
      if (ended) return detail::urlError(req_, ctx.err());
      const auto now = Clock::now();
      auto wake = now + std::chrono::seconds(1);
      if (limit) {
        if (now >= *limit) return detail::urlError(req_, detail::clientTimeout(headDelivered_));
        wake = std::min(wake, *limit);
      }
      if (lastHeard_) {
        const auto silentUntil = *lastHeard_ + req_.idleTimeout;
        if (now >= silentUntil) return detail::urlError(req_, detail::idleTimeout(connectTarget(), req_.idleTimeout));
        wake = std::min(wake, silentUntil);
      }
      const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
      if (curl_multi_poll(lane_, nullptr, 0, static_cast<int>(waitMs), nullptr) != CURLM_OK) {
        return detail::urlError(req_, base::errors::New("net/http: transfer failed"));
      }
    }

    int left = 0;
    CURLcode result = CURLE_OK;
    while (CURLMsg* message = curl_multi_info_read(lane_, &left)) {
      if (message->msg == CURLMSG_DONE) result = message->data.result;
    }
    if (stopped_) return outcome();
    if (result != CURLE_OK) return detail::urlError(req_, transportError(result));
    deliverHead();  // a response without a body
    return outcome();
  }

 private:
  // curl calls this once the connection is made or taken from the cache, before each request
  // goes out: from here on the server's silence counts.
  static int requestCallback(void* self, char*, char*, int, int) {
    static_cast<Transfer*>(self)->heard();
    return CURL_PREREQFUNC_OK;
  }

  static std::size_t headerCallback(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<Transfer*>(self)->onHeaderLine(std::string_view(data, size * count)) ? size * count : 0;
  }

  static std::size_t writeCallback(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<Transfer*>(self)->onBodyChunk(std::string_view(data, size * count)) ? size * count : 0;
  }

  void heard() { lastHeard_ = Clock::now(); }

  // curl gives the head of every response, redirects and "100 Continue" included, line by line;
  // only the final one reaches the caller. Each is checked as the other platform checks it.
  bool onHeaderLine(std::string_view line) {
    heard();
    const bool statusLine = line.starts_with("HTTP/");
    if (statusLine) {
      head_ = HttpResponseHead{};
      headBytes_ = 0;
    }
    headBytes_ += line.size();
    if (headBytes_ > kMaxResponseHead) return refuse(detail::headTooLarge());
    if (statusLine) {
      const auto status = detail::parseStatusLine(line);
      if (!status) return refuse(detail::badStatusLine());
      head_.status = *status;
      return true;
    }
    // The empty line that ends a head.
    if (line == "\r\n" || line == "\n") {
      if (base::Error err = detail::checkContentLength(head_)) return refuse(std::move(err));
      if (isFollowedRedirect(head_)) {
        redirectedTo_ = head_.header("Location");
        return true;
      }
      return head_.status < 200 || !deliverHead();
    }
    detail::addHeaderLine(head_, line);
    return true;
  }

  bool onBodyChunk(std::string_view chunk) {
    heard();
    if (deliverHead()) return false;
    return chunk.empty() || !keep(onBody_(chunk));
  }

  // Hands the head to the caller once; true when the transfer must stop.
  bool deliverHead() {
    if (!headDelivered_) {
      headDelivered_ = true;
      keep(onHead_(head_));
    }
    return stopped_;
  }

  // Remembers a callback's wish to stop; true when it stops the transfer.
  bool keep(base::Error err) {
    if (!err) return false;
    stopped_ = true;
    if (!base::errors::is(err, stopTransfer())) callbackError_ = std::move(err);
    return true;
  }

  // Stops the transfer for an answer that breaks HTTP's rules; false, for curl to stop.
  bool refuse(base::Error err) {
    stopped_ = true;
    responseError_ = std::move(err);
    return false;
  }

  // How a stopped or finished transfer ends: the answer's fault as a transport failure, or what
  // the callbacks returned, as they returned it.
  base::Error outcome() const { return responseError_ ? detail::urlError(req_, responseError_) : callbackError_; }

  std::string connectTarget() const {
    char* ip = nullptr;
    long port = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_PRIMARY_IP, &ip);
    curl_easy_getinfo(easy_.get(), CURLINFO_PRIMARY_PORT, &port);
    // curl leaves the address empty when no connection was ever made.
    if (!ip || !*ip) return urlPart(req_.url, CURLUPART_HOST) + ":" + urlPart(req_.url, CURLUPART_PORT);
    const std::string host = ip;
    return base::Sprintf(host.find(':') != std::string::npos ? "[%s]:%d" : "%s:%d", host, port);
  }

  long osError() const {
    long number = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_OS_ERRNO, &number);
    return number;
  }

  std::string osErrorText() const {
    const long number = osError();
    std::string text = number != 0 ? std::strerror(static_cast<int>(number)) : std::string(errorBuffer_);
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
  }

  // The scheme curl would not follow: a redirect's when one named a scheme, else the request's.
  std::string refusedScheme() const {
    std::string scheme = urlPart(redirectedTo_, CURLUPART_SCHEME);
    return scheme.empty() ? urlPart(req_.url, CURLUPART_SCHEME) : scheme;
  }

  base::Error transportError(CURLcode code) const {
    switch (code) {
      case CURLE_COULDNT_CONNECT: {
        const auto kind = osError() == ECONNREFUSED ? base::ErrorKind::ConnectionRefused : base::ErrorKind::None;
        return base::Error(base::Sprintf("dial tcp %s: connect: %s", connectTarget(), osErrorText()), {}, kind);
      }
      case CURLE_COULDNT_RESOLVE_HOST:
        return base::errors::New(base::Sprintf("dial tcp: lookup %s: no such host", urlPart(req_.url, CURLUPART_HOST)));
      case CURLE_OPERATION_TIMEDOUT:
        // The only limit left to curl is the connect limit.
        return detail::dialTimeout(connectTarget());
      case CURLE_PARTIAL_FILE:
        return detail::unexpectedEof();
      case CURLE_GOT_NOTHING:
        return detail::endOfFile();
      case CURLE_RECV_ERROR:
      case CURLE_SEND_ERROR: {
        const char* op = code == CURLE_RECV_ERROR ? "read" : "write";
        if (osError() == ECONNRESET) return detail::connectionReset(op, connectTarget());
        return base::errors::New(base::Sprintf("%s tcp %s: %s", op, connectTarget(), osErrorText()));
      }
      case CURLE_TOO_MANY_REDIRECTS:
        return base::errors::New(base::Sprintf("stopped after %d redirects", kMaxRedirects));
      case CURLE_UNSUPPORTED_PROTOCOL: {
        // curl says the same of a scheme it was told not to speak and of an answer that is not
        // HTTP (it takes one for HTTP/0.9, which it refuses).
        const std::string scheme = refusedScheme();
        if (scheme == "http" || scheme == "https") return detail::badStatusLine();
        return base::errors::New(base::Sprintf("unsupported protocol scheme %q", scheme));
      }
      case CURLE_WEIRD_SERVER_REPLY:
        return detail::badResponse("");
      case CURLE_OUT_OF_MEMORY:
        // curl keeps a header line in a buffer of at most 100 KiB and gives this when one is
        // longer; a longer head in shorter lines is stopped by onHeaderLine at kMaxResponseHead.
        if (!headDelivered_) return detail::headTooLarge();
        break;
      case CURLE_URL_MALFORMAT:
        return base::errors::New("invalid URL");
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CONNECT_ERROR:
        return secureFailure(code);
      default:
        break;
    }
    return base::errors::New(base::Sprintf("net/http: %s", errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(code)));
  }

  base::Error secureFailure(CURLcode code) const {
    const std::string host = urlPart(effectiveUrl(), CURLUPART_HOST);
    if (code == CURLE_PEER_FAILED_VERIFICATION) {
      long verdict = X509_V_OK;
      curl_easy_getinfo(easy_.get(), CURLINFO_SSL_VERIFYRESULT, &verdict);
      return detail::tlsError(verificationFault(verdict), host,
                              base::Sprintf("tls: failed to verify certificate: %s", errorBuffer_));
    }
    // OpenSSL's reason when the first bytes back are not a TLS record, as a plain HTTP answer.
    const bool plainAnswer = std::string_view(errorBuffer_).find("wrong version number") != std::string_view::npos;
    return detail::tlsError(plainAnswer ? TlsFault::TlsNotTls : TlsFault::TlsOther, host,
                            base::Sprintf("net/http: TLS handshake error: %s", errorBuffer_));
  }

  // The address of the last request made, after the redirects followed.
  std::string effectiveUrl() const {
    char* url = nullptr;
    curl_easy_getinfo(easy_.get(), CURLINFO_EFFECTIVE_URL, &url);
    return url ? std::string(url) : req_.url;
  }

  const HttpRequest& req_;
  const HttpHeadFunc& onHead_;
  const HttpBodyFunc& onBody_;
  CURLM* lane_;
  CURLSH* share_;
  // The destructor takes easy_ out of the lane; then easy_ goes before the list it points to.
  std::unique_ptr<curl_slist, SlistCleanup> headerList_;
  std::unique_ptr<CURL, EasyCleanup> easy_;
  bool added_ = false;
  char errorBuffer_[CURL_ERROR_SIZE];
  std::optional<Clock::time_point> lastHeard_;  // none until connected
  HttpResponseHead head_;
  std::size_t headBytes_ = 0;  // of head_, its status line included
  bool headDelivered_ = false;
  std::string redirectedTo_;  // the Location of the last redirect curl followed or refused
  bool stopped_ = false;
  base::Error callbackError_;
  base::Error responseError_;
};

base::Error fetchThrough(const base::Context& ctx, const HttpRequest& req, const HttpHeadFunc& onHead,
                         const HttpBodyFunc& onBody, CURLM* lane, CURLSH* share) {
  if (base::Error err = ctx.err()) return detail::urlError(req, err);
  Transfer transfer(req, onHead, onBody, lane, share);
  if (base::Error err = transfer.setUp()) return detail::urlError(req, err);
  return transfer.run(ctx);
}

}  // namespace

// What a client's transfers share: name lookups and TLS sessions in a share handle (curl asks
// for a lock around each use, one lock per kind of data), and the lanes not in use, whose
// connections wait there for the next request.
struct HttpClient::Connections {
  Connections() {
    globalInit();
    share.reset(curl_share_init());
    if (!share) return;  // then every transfer looks up names and starts TLS sessions afresh
    CURLSH* s = share.get();
    curl_share_setopt(s, CURLSHOPT_LOCKFUNC, &Connections::lock);
    curl_share_setopt(s, CURLSHOPT_UNLOCKFUNC, &Connections::unlock);
    curl_share_setopt(s, CURLSHOPT_USERDATA, this);
    curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Connections*>(self)->locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Connections*>(self)->locks[static_cast<std::size_t>(data)].unlock();
  }

  // The lane given back last, whose connection is the likeliest to be still open, or a new one.
  Lane take() {
    {
      std::lock_guard lock(mu);
      if (!idle.empty()) {
        Lane lane = std::move(idle.back());
        idle.pop_back();
        return lane;
      }
    }
    return newLane();
  }

  void give(Lane lane) {
    if (!lane) return;
    std::lock_guard lock(mu);
    idle.push_back(std::move(lane));
  }

  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  std::unique_ptr<CURLSH, ShareCleanup> share;  // after the locks: its cleanup may still take them
  std::mutex mu;
  std::vector<Lane> idle;  // guarded by mu; closed before the share goes, which their TLS sessions came from
};

HttpClient::HttpClient() : connections_(std::make_shared<Connections>()) {}

HttpClient::~HttpClient() = default;

base::Error HttpClient::fetch(const base::Context& ctx, const HttpRequest& req, const HttpHeadFunc& onHead,
                              const HttpBodyFunc& onBody) {
  Lane lane = connections_->take();
  base::Error err = fetchThrough(ctx, req, onHead, onBody, lane.get(), connections_->share.get());
  connections_->give(std::move(lane));
  return err;
}

base::Error httpFetch(const base::Context& ctx, const HttpRequest& req, const HttpHeadFunc& onHead,
                      const HttpBodyFunc& onBody) {
  globalInit();
  const Lane lane = newLane();
  return fetchThrough(ctx, req, onHead, onBody, lane.get(), nullptr);
}

}  // namespace sys
