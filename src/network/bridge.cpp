#include "network/bridge.h"

#include <cstdlib>
#include <utility>

#include "base/format.h"
#include "base/ip.h"
#include "base/strings.h"
#include "base/url.h"
#include "publication/config.h"
#include "sys/http.h"

namespace launcher {

namespace {

template <class Answer>
base::Result<Answer> decodeAnswer(const base::Result<std::string>& body) {
  if (!body) return base::fail(body.error());
  Answer answer{};
  if (base::Error err = base::json::decode(*body, answer)) {
    return base::fail(base::Errorf("resposta inválida do app Android: %w", err));
  }
  return answer;
}

bool isLoopbackHost(const std::string& host) {
  if (base::toLowerAscii(host) == "localhost") return true;
  const auto address = base::parseIP(host);
  if (!address) return false;
  if (const auto v4 = base::ipv4Form(*address)) return (*v4)[0] == 127;
  return *address == base::IPAddress{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
}

// Why the client must not send to this bridge, or nothing. The token unlocks the container's
// settings, so it travels in the clear only to the device itself, a bridge elsewhere must be
// reached over https, and an address this check cannot read is refused as well. A token with a
// line break would add header lines of its own to the request.
base::Error unusableBridge(const std::string& baseURL, std::string_view token) {
  if (token.find_first_of("\r\n") != std::string_view::npos) {
    return base::errors::New("token da ponte com quebra de linha");
  }
  const auto url = base::parseUrl(baseURL);
  if (!url) return base::Errorf("endereço da ponte ilegível: %v", url.error());
  if (url->scheme == "https") return {};
  if (url->scheme != "http") return base::errors::New("endereço da ponte não é http nem https");
  if (!isLoopbackHost(url->hostname())) return base::errors::New("http fora do aparelho exporia o token");
  return {};
}

std::string envValue(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(base::trimSpace(value));
}

}  // namespace

BridgeHTTP BridgeClient::httpClient() const { return HTTP.value_or(BridgeHTTP{}); }

base::Result<std::string> BridgeClient::doJSON(const base::Context& ctx, const std::string& method,
                                               const std::string& path, std::string_view body) const {
  if (BaseURL.empty()) return base::fail(base::errors::New("ponte Android indisponível"));
  if (base::Error why = unusableBridge(BaseURL, Token)) {
    return base::fail(base::Error("ponte Android indisponível", std::move(why)));
  }

  sys::HttpRequest request;
  request.method = method;
  request.url = BaseURL + path;
  request.headers.emplace_back(kBridgeTokenHeader, Token);
  if (!body.empty()) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = body;
  }
  request.totalTimeout = httpClient().Timeout;
  request.followRedirects = false;  // the token goes to the bridge and nowhere else

  // Every answer, whatever its status, is read through the limit before the status is looked at,
  // so no answer holds more memory than that. A failure after the head is a read error, not an
  // unreachable bridge.
  sys::HttpResponse response;
  bool gotHead = false;
  const base::Error err = sys::httpFetch(
      ctx, request,
      [&](const sys::HttpResponseHead& head) {
        gotHead = true;
        response.head = head;
        return base::Error();
      },
      [&](std::string_view chunk) {
        response.body.append(chunk.substr(0, kBridgeMaxAnswer - response.body.size()));
        return response.body.size() >= kBridgeMaxAnswer ? sys::stopTransfer() : base::Error();
      });
  if (err && !gotHead) return base::fail(base::Errorf("erro ao falar com o app Android: %w", sys::withoutUrl(err)));
  if (err) return base::fail(sys::withoutUrl(err));
  if (response.head.status != 200) {
    return base::fail(base::Errorf("app Android respondeu HTTP %d", response.head.status));
  }
  return std::move(response.body);
}

base::Result<BridgeState> BridgeClient::State(const base::Context& ctx) const {
  return decodeAnswer<BridgeState>(doJSON(ctx, "GET", "/state"));
}

base::Result<std::string> BridgeClient::ApplyProfile(const base::Context& ctx, const std::string& id) const {
  const auto answer =
      decodeAnswer<BridgeChangeAnswer>(doJSON(ctx, "POST", "/profile", base::json::encode(BridgeProfileRequest{id})));
  if (!answer) return base::fail(answer.error());
  return answer->ActiveProfile;
}

base::Result<std::string> BridgeClient::ApplyAdvanced(const base::Context& ctx, const BridgeAdvanced& advanced) const {
  const auto answer = decodeAnswer<BridgeChangeAnswer>(doJSON(ctx, "POST", "/advanced", base::json::encode(advanced)));
  if (!answer) return base::fail(answer.error());
  return answer->ActiveProfile;
}

base::Result<std::string> BridgeClient::ResetProfile(const base::Context& ctx) const {
  const auto answer = decodeAnswer<BridgeChangeAnswer>(doJSON(ctx, "POST", "/reset"));
  if (!answer) return base::fail(answer.error());
  return answer->ActiveProfile;
}

base::Error BridgeClient::Restart(const base::Context& ctx) const {
  const auto answer = doJSON(ctx, "POST", "/restart");
  return answer ? base::Error() : answer.error();
}

base::Error BridgeClient::OpenURL(const base::Context& ctx, const std::string& url) const {
  const std::string trimmed(base::trimSpace(url));
  if (trimmed.empty() || !validHTTPURL(trimmed)) return base::errors::New("URL inválida para abrir no Android");
  const auto answer =
      decodeAnswer<BridgeOpenAnswer>(doJSON(ctx, "POST", "/open-url", base::json::encode(BridgeOpenRequest{trimmed})));
  if (!answer) return answer.error();
  if (!answer->OK) return base::errors::New("app Android não conseguiu abrir a URL");
  return {};
}

std::optional<BridgeClient> BridgeClientFromEnv() {
  std::string url = envValue(kBridgeURLEnv);
  const std::string token = envValue(kBridgeTokenEnv);
  if (url.empty() || token.empty()) return std::nullopt;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return BridgeClient{.BaseURL = std::move(url), .Token = token, .HTTP = BridgeHTTP{}};
}

}  // namespace launcher
