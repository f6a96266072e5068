#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "base/format.h"
#include "base/strings.h"
#include "sys/http.h"
#include "sys/http_internal.h"

namespace sys {

namespace {

constexpr char kUserAgent[] = "tavuro-launcher";
constexpr long kMaxRedirects = 10;  // as Go's client
// WinHTTP's limits, so both platforms give up on a dead connection alike: a connection must be
// made within a minute, and a server that sends nothing for 30 s is taken for gone.
constexpr long kConnectLimitMs = 60'000;
constexpr long kIdleLimitSeconds = 30;
// Bodies arrive in chunks of up to this size, as on Windows; curl's 16 KiB default costs a
// receive and a poll per 16 KiB of a large download.
constexpr long kReceiveBufferBytes = 64 * 1024;
// Idle connections a client keeps. curl's default follows the handles of one multi handle (four
// each), and each transfer here has a multi handle of its own, so a client's several transfers
// at once would lose connections to that limit as they finish.
constexpr long kKeptConnections = 32;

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

// One transfer: the curl handles, the head being collected and what the callbacks decided.
class Transfer {
 public:
  // With a `share`, the transfer takes its connection from the share's cache and leaves it there.
  Transfer(const HttpRequest& req, const HttpHeadFunc& onHead, const HttpBodyFunc& onBody, CURLSH* share)
      : req_(req), onHead_(onHead), onBody_(onBody), share_(share) {}

  ~Transfer() {
    if (multi_ && easy_) curl_multi_remove_handle(multi_.get(), easy_.get());
  }

  base::Error setUp() {
    easy_.reset(curl_easy_init());
    multi_.reset(curl_multi_init());
    if (!easy_ || !multi_) return base::errors::New("net/http: cannot start a transfer");
    curl_multi_setopt(multi_.get(), CURLMOPT_MAXCONNECTS, kKeptConnections);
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
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, kIdleLimitSeconds);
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

    if (curl_multi_add_handle(multi_.get(), e) != CURLM_OK) return base::errors::New("net/http: cannot start a transfer");
    return {};
  }

  // Drives the transfer until it ends, the context ends or the total limit runs out.
  base::Error run(const base::Context& ctx) {
    std::atomic<bool> ended{false};
    CURLM* multi = multi_.get();
    // curl_multi_wakeup is the one call that is safe from another thread.
    const auto registration = ctx.onCancel([&ended, multi] {
      ended = true;
      curl_multi_wakeup(multi);
    });
    std::optional<base::Context::Clock::time_point> limit;
    if (req_.totalTimeout.count() > 0) limit = base::Context::Clock::now() + req_.totalTimeout;

    for (;;) {
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) return base::errors::New("net/http: transfer failed");
      if (stopped_) return callbackError_;
      if (running == 0) break;
      if (ended) return detail::urlError(req_, ctx.err());
      int waitMs = 1000;
      if (limit) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*limit - base::Context::Clock::now());
        if (left.count() <= 0) return detail::urlError(req_, detail::clientTimeout(headDelivered_));
        waitMs = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), waitMs));
      }
      if (curl_multi_poll(multi, nullptr, 0, waitMs, nullptr) != CURLM_OK) {
        return base::errors::New("net/http: transfer failed");
      }
    }

    int left = 0;
    CURLcode result = CURLE_OK;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg == CURLMSG_DONE) result = message->data.result;
    }
    if (stopped_) return callbackError_;
    if (result != CURLE_OK) return detail::urlError(req_, transportError(result));
    deliverHead();  // a response without a body
    return callbackError_;
  }

 private:
  static std::size_t headerCallback(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<Transfer*>(self)->onHeaderLine(std::string_view(data, size * count)) ? size * count : 0;
  }

  static std::size_t writeCallback(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<Transfer*>(self)->onBodyChunk(std::string_view(data, size * count)) ? size * count : 0;
  }

  // curl gives the head of every response, redirects and "100 Continue" included; only the
  // final one reaches the caller.
  bool onHeaderLine(std::string_view line) {
    if (line.starts_with("HTTP/")) {
      head_ = HttpResponseHead{};
      const auto space = line.find(' ');
      if (space != std::string_view::npos) head_.status = std::atoi(std::string(line.substr(space + 1, 3)).c_str());
      return true;
    }
    // The empty line that ends a head.
    if (line == "\r\n" || line == "\n") {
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

  std::string osErrorText() const {
    long number = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_OS_ERRNO, &number);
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
        long number = 0;
        curl_easy_getinfo(easy_.get(), CURLINFO_OS_ERRNO, &number);
        const auto kind = number == ECONNREFUSED ? base::ErrorKind::ConnectionRefused : base::ErrorKind::None;
        return base::Error(base::Sprintf("dial tcp %s: connect: %s", connectTarget(), osErrorText()), {}, kind);
      }
      case CURLE_COULDNT_RESOLVE_HOST:
        return base::errors::New(base::Sprintf("dial tcp: lookup %s: no such host", urlPart(req_.url, CURLUPART_HOST)));
      case CURLE_OPERATION_TIMEDOUT:
        return base::Error("net/http: i/o timeout", {}, base::ErrorKind::Timeout);
      case CURLE_PARTIAL_FILE:
        return detail::unexpectedEof();
      case CURLE_GOT_NOTHING:
        return base::errors::New("EOF");
      case CURLE_RECV_ERROR:
      case CURLE_SEND_ERROR:
        return base::errors::New(base::Sprintf("%s tcp %s: %s", code == CURLE_RECV_ERROR ? "read" : "write",
                                               connectTarget(), osErrorText()));
      case CURLE_TOO_MANY_REDIRECTS:
        return base::errors::New(base::Sprintf("stopped after %d redirects", kMaxRedirects));
      case CURLE_UNSUPPORTED_PROTOCOL:
        return base::errors::New(base::Sprintf("unsupported protocol scheme %q", refusedScheme()));
      case CURLE_URL_MALFORMAT:
        return base::errors::New("invalid URL");
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CONNECT_ERROR:
        return secureFailure(code);
      default:
        return base::errors::New(base::Sprintf("net/http: %s", errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(code)));
    }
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
  CURLSH* share_;
  // The destructor takes easy_ out of multi_; then easy_ goes before the list it points to.
  std::unique_ptr<CURLM, MultiCleanup> multi_;
  std::unique_ptr<curl_slist, SlistCleanup> headerList_;
  std::unique_ptr<CURL, EasyCleanup> easy_;
  char errorBuffer_[CURL_ERROR_SIZE];
  HttpResponseHead head_;
  bool headDelivered_ = false;
  std::string redirectedTo_;  // the Location of the last redirect curl followed or refused
  bool stopped_ = false;
  base::Error callbackError_;
};

base::Error fetchThrough(const base::Context& ctx, const HttpRequest& req, const HttpHeadFunc& onHead,
                         const HttpBodyFunc& onBody, CURLSH* share) {
  globalInit();
  if (base::Error err = ctx.err()) return detail::urlError(req, err);
  Transfer transfer(req, onHead, onBody, share);
  if (base::Error err = transfer.setUp()) return detail::urlError(req, err);
  return transfer.run(ctx);
}

}  // namespace

// curl's connection cache, TLS sessions and name lookups in a share handle that every transfer of
// the client uses; curl asks for a lock around each use, one lock per kind of data.
struct HttpClient::Connections {
  Connections() {
    globalInit();
    share.reset(curl_share_init());
    if (!share) return;  // then every transfer has connections of its own
    CURLSH* s = share.get();
    curl_share_setopt(s, CURLSHOPT_LOCKFUNC, &Connections::lock);
    curl_share_setopt(s, CURLSHOPT_UNLOCKFUNC, &Connections::unlock);
    curl_share_setopt(s, CURLSHOPT_USERDATA, this);
    curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Connections*>(self)->locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Connections*>(self)->locks[static_cast<std::size_t>(data)].unlock();
  }

  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  std::unique_ptr<CURLSH, ShareCleanup> share;  // last: its cleanup may still take the locks
};

HttpClient::HttpClient() : connections_(std::make_shared<Connections>()) {}

HttpClient::~HttpClient() = default;

base::Error HttpClient::fetch(const base::Context& ctx, const HttpRequest& req, const HttpHeadFunc& onHead,
                              const HttpBodyFunc& onBody) {
  return fetchThrough(ctx, req, onHead, onBody, connections_->share.get());
}

base::Error httpFetch(const base::Context& ctx, const HttpRequest& req, const HttpHeadFunc& onHead,
                      const HttpBodyFunc& onBody) {
  return fetchThrough(ctx, req, onHead, onBody, nullptr);
}

}  // namespace sys
