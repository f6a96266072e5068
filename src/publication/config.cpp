#include "publication/config.h"

#include <regex>

#include "base/files.h"
#include "base/format.h"
#include "base/hex.h"
#include "base/ip.h"
#include "base/redact.h"
#include "base/strings.h"
#include "base/url.h"
#include "publication/publication_trust.h"

namespace launcher {
namespace {

const std::regex& ipURLPattern() {
  static const std::regex pattern(R"(^https?://(\d{1,3}\.){3}\d{1,3}(:\d{1,5})?/[\w./?$&=%-]*$)");
  return pattern;
}

bool hasIPv4Form(std::string_view text) {
  const auto address = base::parseIP(text);
  return address && base::ipv4Form(*address);
}

// The next key's line, for a launcher with a key to read: a text as it is, anything else as its
// JSON text, which reads as no key line, so that the refusal names the member.
std::string nextKeyLine(const base::json::Raw& member) {
  auto text = base::json::decode<std::string>(member.text);
  return text ? *std::move(text) : member.text;
}

base::Error invalidConfig(base::Error err, bool invalid) {
  std::string text = err.message();
  return base::Error::withRecord(configError{err, invalid}, std::move(text), err);
}

}  // namespace

bool validHTTPURL(std::string_view text) {
  if (!isHTTPSource(text)) return false;
  const auto url = base::parseRequestUri(text);
  return url && !url->host.empty();
}

bool validSourceRef(std::string_view text) {
  if (text.find("://") == std::string_view::npos) return !base::trimSpace(text).empty();
  return validHTTPURL(text);
}

bool validPort(std::int64_t port) { return port >= 1 && port <= 65535; }

bool validSHA256Hex(std::string_view text) { return text.size() == 64 && base::hexDecode(text).has_value(); }

base::Error Validate(const Config& config) {
  using base::errors::New;
  if (!hasIPv4Form(config.Server.TailscaleIP)) return New("server.tailscaleIp inválido");
  if (!base::containsAuthKey(config.Tailscale.AuthKey)) return New("tailscale.authKey ausente ou inválida");
  if (config.Lintwax.PortRewrites.empty()) return New("bloco lintwax sem PortRewrites");
  for (const PortRewrite& rewrite : config.Lintwax.PortRewrites) {
    if (!validPort(rewrite.FromPort) || !validPort(rewrite.ToPort)) return New("porta inválida em PortRewrites");
    if (!hasIPv4Form(rewrite.ToAddr)) return New("ToAddr inválido em PortRewrites");
  }
  for (const auto& [key, value] : config.Lintwax.UrlRewrites) {
    if (!std::regex_match(value, ipURLPattern())) return base::Errorf("UrlRewrites inválido: %s", key);
  }
  if (!config.Client.ManifestURL.empty() && !validSourceRef(config.Client.ManifestURL)) {
    return New("client.manifestUrl inválido");
  }
  if (!config.Client.BaseURL.empty() && !validSourceRef(config.Client.BaseURL)) return New("client.baseUrl inválido");
  if (config.Client.ManifestSHA256 && !config.Client.ManifestSHA256->valid()) {
    return New("client.manifestSha256 inválido");
  }
  if (!config.SiteURL.empty() && !validHTTPURL(config.SiteURL)) return New("siteUrl inválido");
  if (config.Android && config.Android->VersionCode > 0 && !validHTTPURL(config.Android->ApkURL)) {
    return New("android.apkUrl inválido");
  }
  const auto validBuild = [](const LauncherUpdate& build) {
    return validHTTPURL(build.URL) && validSHA256Hex(build.SHA256);
  };
  if (config.Launcher && !validBuild(*config.Launcher)) return New("bloco launcher inválido (url http(s) e sha256)");
  if (config.Router && !validBuild(*config.Router)) return New("bloco router inválido (url http(s) e sha256)");
  return {};
}

base::Result<LoadedConfig> loadConfig(const base::Context& ctx, const std::string& source, const std::string& stateDir,
                                      const base::LogFunc& logf, const FetchLimits& limits,
                                      const PublicationVerifier* verifier) {
  const std::string cachePath = base::joinPath(stateDir, kConfigCacheName);

  base::Error firstErr;
  auto signature = fetchSignature(verifier, ctx, source, Publication::PublicationConfig);
  const auto fetched = fetchDocument(ctx, source, limits, Caching::CachingBypassed);
  bool obtained = fetched.has_value();
  if (!obtained) {
    firstErr = fetched.error();
  } else if (const auto checked = signature.check(*fetched); !checked) {
    firstErr = checked.error();
    // A signature that the network kept from us says nothing against the document.
    obtained = base::errors::as<signatureError>(firstErr) != nullptr;
  } else {
    auto decoded = base::json::decode<Config>(ctx, *fetched);
    if (!decoded) {
      firstErr = decoded.error();
    } else if (base::Error invalid = Validate(*decoded)) {
      firstErr = invalid;
    } else if (base::Error refused = checked->accept(*fetched, stateDir.empty() ? std::string() : cachePath,
                                                     nextKeyLine(decoded->NextPublicKey))) {
      firstErr = refused;
    } else {
      // The cache keeps exactly the bytes that passed; failing to write it only costs a fallback.
      logf(base::Sprintf("configuração lida (servidor %s)", decoded->Server.TailscaleIP));
      return LoadedConfig{std::move(*decoded), false, {}, *fetched};
    }
  }
  logf(base::Sprintf("configuração indisponível (%v); tentando o cache", firstErr));

  const auto cached = base::readFile(cachePath);
  if (!cached) return base::fail(invalidConfig(firstErr, obtained));
  if (const auto checked = checkCachedCopy(verifier, Publication::PublicationConfig, cachePath, *cached); !checked) {
    return base::fail(invalidConfig(base::Errorf("%w; cache inválido: %v", firstErr, checked.error()), obtained));
  }
  auto decoded = base::json::decode<Config>(*cached);
  if (!decoded) {
    return base::fail(invalidConfig(base::Errorf("%w; cache ilegível: %v", firstErr, decoded.error()), obtained));
  }
  if (base::Error invalid = Validate(*decoded)) {
    return base::fail(invalidConfig(base::Errorf("%w; cache inválido: %v", firstErr, invalid), obtained));
  }
  logf(base::Sprintf("usando a configuração em cache (servidor %s)", decoded->Server.TailscaleIP));
  return LoadedConfig{std::move(*decoded), true, firstErr, *cached};
}

}  // namespace launcher
