// The window's AppBridge over the engine's client of the Android host app's bridge.
#pragma once

#include <memory>

#include "launcher/bridge.h"
#include "launcherui/controller.h"

namespace launcherui {

// The bridge the host app's variables describe; null outside the host app.
std::shared_ptr<AppBridge> appBridgeFromEnv();

std::shared_ptr<AppBridge> appBridgeOver(launcher::BridgeClient client);

}  // namespace launcherui
