// The window's AppBridge over the engine's client of the Android host app's bridge.
#pragma once

#include <memory>

#include "launcherui/controller.h"
#include "network/bridge.h"

namespace launcherui {

std::shared_ptr<AppBridge> appBridgeOver(launcher::BridgeClient client);

}  // namespace launcherui
