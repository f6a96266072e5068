// The client of the Android host app's bridge: a small HTTP service on the device through which
// the launcher, when it runs inside the host app's container, opens links in the device's browser,
// learns the app's version and reads or changes the container's settings. Outside the host app
// there is no bridge and no client.
//
// The client keeps no state between requests, so one client may serve several tasks at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "base/json.h"

namespace launcher {

// The host app tells the launcher where its bridge is through these.
inline constexpr char kBridgeURLEnv[] = "TAVURO_BRIDGE_URL";
inline constexpr char kBridgeTokenEnv[] = "TAVURO_BRIDGE_TOKEN";
// Every request carries the token in this header.
inline constexpr char kBridgeTokenHeader[] = "X-Tavuro-Token";
// No answer of the bridge is larger; a longer one is cut and then fails to decode.
inline constexpr std::size_t kBridgeMaxAnswer = 64 * 1024;
inline constexpr std::chrono::seconds kBridgeTimeout{5};

struct BridgeAdvanced {
  std::string ScreenSize;  // such as "1280x720"
  std::string GraphicsDriver;
  std::string DXWrapper;
  std::string Box64Preset;
  bool WineEsync = false;
  int HUDMode = 0;  // 0, 1 or 2
  static constexpr auto fields() {
    using base::json::field;
    return std::tuple{
        field("screenSize", &BridgeAdvanced::ScreenSize), field("graphicsDriver", &BridgeAdvanced::GraphicsDriver),
        field("dxwrapper", &BridgeAdvanced::DXWrapper),   field("box64Preset", &BridgeAdvanced::Box64Preset),
        field("wineEsync", &BridgeAdvanced::WineEsync),   field("hudMode", &BridgeAdvanced::HUDMode)};
  }
  bool operator==(const BridgeAdvanced&) const = default;
};

struct BridgeProfile {
  std::string ID;
  std::string Name;
  std::string Description;
  static constexpr auto fields() {
    using base::json::field;
    return std::tuple{field("id", &BridgeProfile::ID), field("name", &BridgeProfile::Name),
                      field("description", &BridgeProfile::Description)};
  }
  bool operator==(const BridgeProfile&) const = default;
};

// The answer to GET /state.
struct BridgeState {
  bool Android = false;
  std::string Device;
  std::string GPU;
  bool Adreno = false;
  std::string ActiveProfile;  // the ID of the profile in force
  std::int64_t VersionCode = 0;
  std::string VersionName;
  BridgeAdvanced Advanced;
  std::vector<BridgeProfile> Profiles;  // in the order to show
  static constexpr auto fields() {
    using base::json::field;
    return std::tuple{field("android", &BridgeState::Android),
                      field("device", &BridgeState::Device),
                      field("gpu", &BridgeState::GPU),
                      field("adreno", &BridgeState::Adreno),
                      field("activeProfile", &BridgeState::ActiveProfile),
                      field("versionCode", &BridgeState::VersionCode),
                      field("versionName", &BridgeState::VersionName),
                      field("advanced", &BridgeState::Advanced),
                      field("profiles", &BridgeState::Profiles)};
  }
  bool operator==(const BridgeState&) const = default;
};

// The body of POST /profile.
struct BridgeProfileRequest {
  std::string ID;
  static constexpr auto fields() { return std::tuple{base::json::field("id", &BridgeProfileRequest::ID)}; }
};

// The answer to the three requests that change settings.
struct BridgeChangeAnswer {
  bool OK = false;
  std::string ActiveProfile;  // the profile in force afterwards
  static constexpr auto fields() {
    using base::json::field;
    return std::tuple{field("ok", &BridgeChangeAnswer::OK), field("activeProfile", &BridgeChangeAnswer::ActiveProfile)};
  }
};

// The body of POST /open-url, and its answer.
struct BridgeOpenRequest {
  std::string URL;
  static constexpr auto fields() { return std::tuple{base::json::field("url", &BridgeOpenRequest::URL)}; }
};
struct BridgeOpenAnswer {
  bool OK = false;
  static constexpr auto fields() { return std::tuple{base::json::field("ok", &BridgeOpenAnswer::OK)}; }
};

// How the client sends: the total time limit of each request.
struct BridgeHTTP {
  std::chrono::milliseconds Timeout{kBridgeTimeout};
};

struct BridgeClient {
  std::string BaseURL{};  // without a trailing "/"
  std::string Token{};
  std::optional<BridgeHTTP> HTTP{};  // absent: the default limit

  base::Result<BridgeState> State(const base::Context& ctx) const;
  // Each gives the profile in force afterwards.
  base::Result<std::string> ApplyProfile(const base::Context& ctx, const std::string& id) const;
  base::Result<std::string> ApplyAdvanced(const base::Context& ctx, const BridgeAdvanced& advanced) const;
  base::Result<std::string> ResetProfile(const base::Context& ctx) const;
  base::Error Restart(const base::Context& ctx) const;
  // Only http(s) links; anything else is refused before a request is sent.
  base::Error OpenURL(const base::Context& ctx, const std::string& url) const;

 private:
  // One request; `body`, when not empty, is sent as JSON (no JSON text is empty). Gives the
  // answer's body when the status is 200, for the caller to decode or ignore.
  base::Result<std::string> doJSON(const base::Context& ctx, const std::string& method, const std::string& path,
                                   std::string_view body = {}) const;
  BridgeHTTP httpClient() const;
};

// The client the host app's variables describe, or nothing outside the host app (either variable
// absent or blank).
std::optional<BridgeClient> BridgeClientFromEnv();

}  // namespace launcher
