// Proof that the game server answers before the player may play: one TCP connection through the
// private network to every service the game will use, all at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "network/service_status.h"
#include "network/tailnet.h"
#include "publication/config.h"

namespace launcher {

// "Login", "Game", ... for the game's known ports, "Porta N" for any other.
std::string ServiceName(int port);

// One unchecked service per target of the configuration's lintwax block, in target order.
std::vector<ServiceStatus> servicesFor(const Config& config);

// Connects to status.Remote within `timeout` and closes again at once; the outcome, with the
// player's text for a failure, goes into `status`. A failure is never returned.
void checkService(const base::Context& ctx, const DialFunc& dial, ServiceStatus& status,
                  std::chrono::steady_clock::duration timeout);

// Receives each finished check with its index in the list; may be called by several checks at
// the same moment.
using ServiceResultFunc = std::function<void(std::size_t index, const ServiceStatus& status)>;

// Checks every service at the same time and returns when all are done; results arrive as each
// check finishes.
void checkServices(const base::Context& ctx, const DialFunc& dial, const std::vector<ServiceStatus>& services,
                   std::chrono::steady_clock::duration timeout, const ServiceResultFunc& onResult);

// Whether the error is, or wraps, a network timeout.
bool isTimeout(const base::Error& err);

}  // namespace launcher
