/*
 * Adapts the engine's bridge client to the interface the window expects. Calls go straight through
 * with the caller's context, and the version is cut out of the client's wider state answer.
 */
#include "launcherui/app_bridge.h"

#include <utility>

namespace launcherui {

namespace {

class ClientBridge final : public AppBridge {
 public:
  explicit ClientBridge(launcher::BridgeClient client) : client_(std::move(client)) {}

  base::Error OpenURL(const base::Context& ctx, const std::string& url) override { return client_.OpenURL(ctx, url); }

  base::Result<AppVersion> Version(const base::Context& ctx) override {
    auto state = client_.State(ctx);
    // A failed state query is passed on as the version's own error.
    if (!state) return base::fail(state.error());
    return AppVersion{.Name = std::move(state->VersionName), .Code = state->VersionCode};
  }

 private:
  const launcher::BridgeClient client_;  // never changed, so the window's tasks share it freely
};

}  // namespace

// The client is moved into the bridge, which the returned pointer keeps alive.
std::shared_ptr<AppBridge> appBridgeOver(launcher::BridgeClient client) {
  return std::make_shared<ClientBridge>(std::move(client));
}

}  // namespace launcherui
