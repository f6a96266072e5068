// The window's AppBridge over the engine's client of the Android host app's bridge.
#pragma once

#include <memory>

#include "launcher/bridge.h"
#include "launcherui/controller.h"

namespace launcherui {

std::shared_ptr<AppBridge> appBridgeOver(launcher::BridgeClient client);

}  // namespace launcherui
