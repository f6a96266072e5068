// The configuration that the server's owner publishes: where the server is in the private
// network, the key that joins it, where the client files and news are, the current builds of the
// launcher and the router, and how the game's addresses and ports are rewritten.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "base/json.h"
#include "base/log.h"
#include "content/sha256_hex.h"
#include "publication/document_fetch.h"

namespace launcher {

class PublicationVerifier;

using base::json::field;
using base::json::omitempty;

struct NewsItem {
  std::string Date;
  std::string Title;
  std::string Body;
  static constexpr auto fields() {
    return std::tuple{field("date", &NewsItem::Date), field("title", &NewsItem::Title), field("body", &NewsItem::Body)};
  }
};

struct AndroidUpdate {
  std::int64_t VersionCode = 0;
  std::string VersionName;
  std::string ApkURL;
  std::string SHA256;
  static constexpr auto fields() {
    return std::tuple{field("versionCode", &AndroidUpdate::VersionCode),
                      field("versionName", &AndroidUpdate::VersionName), field("apkUrl", &AndroidUpdate::ApkURL),
                      field("sha256", &AndroidUpdate::SHA256, omitempty)};
  }
};

// The published build of the launcher or of the router.
struct LauncherUpdate {
  std::string URL;
  std::string SHA256;
  static constexpr auto fields() {
    return std::tuple{field("url", &LauncherUpdate::URL), field("sha256", &LauncherUpdate::SHA256)};
  }
};

struct PortRewrite {
  std::int64_t FromPort = 0;
  std::int64_t ToPort = 0;
  std::string ToAddr;
  static constexpr auto fields() {
    return std::tuple{field("FromPort", &PortRewrite::FromPort), field("ToPort", &PortRewrite::ToPort),
                      field("ToAddr", &PortRewrite::ToAddr)};
  }
};

struct Lintwax {
  std::map<std::string, std::string> UrlRewrites;
  std::vector<PortRewrite> PortRewrites;
  static constexpr auto fields() {
    return std::tuple{field("UrlRewrites", &Lintwax::UrlRewrites), field("PortRewrites", &Lintwax::PortRewrites)};
  }
};

struct ServerBlock {
  std::string Name;
  std::string TailscaleIP;
  static constexpr auto fields() {
    return std::tuple{field("name", &ServerBlock::Name), field("tailscaleIp", &ServerBlock::TailscaleIP)};
  }
};

struct TailscaleBlock {
  std::string AuthKey;
  static constexpr auto fields() { return std::tuple{field("authKey", &TailscaleBlock::AuthKey)}; }
};

struct ClientBlock {
  std::string Version;
  std::string ManifestURL;
  std::string BaseURL;
  // The manifest's SHA-256: when given, only that manifest counts, and the configuration's
  // signature stands for the manifest's own.
  std::optional<Sha256Hex> ManifestSHA256;
  static constexpr auto fields() {
    return std::tuple{field("version", &ClientBlock::Version), field("manifestUrl", &ClientBlock::ManifestURL),
                      field("baseUrl", &ClientBlock::BaseURL),
                      field("manifestSha256", &ClientBlock::ManifestSHA256, omitempty)};
  }
};

// Read from JSON and never written back; once loaded, nobody changes it.
struct Config {
  std::string SiteURL;
  ServerBlock Server;
  TailscaleBlock Tailscale;
  ClientBlock Client;
  std::vector<NewsItem> News;
  std::optional<AndroidUpdate> Android;
  std::optional<LauncherUpdate> Launcher;
  std::optional<LauncherUpdate> Router;
  launcher::Lintwax Lintwax;
  // The owner's next public key (a minisign base64 line): launchers that verify signatures also
  // accept it from now on, and only it once a publication is signed by it. Kept as its JSON text:
  // only a launcher with a key reads it, so a malformed one stops no other.
  base::json::Raw NextPublicKey;
  static constexpr auto fields() {
    return std::tuple{field("siteUrl", &Config::SiteURL, omitempty),
                      field("server", &Config::Server),
                      field("tailscale", &Config::Tailscale),
                      field("client", &Config::Client),
                      field("news", &Config::News, omitempty),
                      field("android", &Config::Android, omitempty),
                      field("launcher", &Config::Launcher, omitempty),
                      field("router", &Config::Router, omitempty),
                      field("lintwax", &Config::Lintwax),
                      field("nextPublicKey", &Config::NextPublicKey, omitempty)};
  }
};

// What loadConfig fails with. `invalid`: the document was obtained but did not decode or validate
// (the player should warn the owner); otherwise it was not obtained at all (check the internet).
struct configError {
  base::Error err;
  bool invalid = false;
};

struct LoadedConfig {
  Config config;
  bool fromCache = false;
  base::Error fallbackReason;  // with fromCache: why the published document was not used
  std::string document;        // the bytes config was decoded from, for the owner's checks
};

// How long and how much the configuration may take to fetch.
inline constexpr FetchLimits kConfigFetchLimits{std::chrono::seconds(20), std::size_t{1} << 20};

inline constexpr std::string_view kConfigCacheName = "config-cache.json";

// Fetches, decodes and validates the published configuration, keeping the last good document in
// stateDir; falls back to that copy when the published one is unreachable or unusable. With a
// verifier, the document and the cached copy count only with a valid signature. Failures carry a
// configError.
base::Result<LoadedConfig> loadConfig(const base::Context& ctx, const std::string& source, const std::string& stateDir,
                                      const base::LogFunc& logf, const FetchLimits& limits = kConfigFetchLimits,
                                      const PublicationVerifier* verifier = nullptr);

base::Error Validate(const Config& config);

bool validHTTPURL(std::string_view text);
bool validSourceRef(std::string_view text);
bool validPort(std::int64_t port);
bool validSHA256Hex(std::string_view text);

}  // namespace launcher
