// A transfer that keeps its connection but hardly moves: a server or a link that sends a byte now
// and then never trips the HTTP layer's idle limit, which sees silence alone, and would hold a
// file (and the sync) for ever. The file step's transfers, whole and ranges, run under this rule:
// fewer than a few KiB in a window of half a minute and the transfer has stalled. That try then
// fails as a fault that may pass, and the retry policy decides what follows.
#pragma once

#include <chrono>
#include <cstdint>

#include "base/context.h"
#include "base/errors.h"
#include "sys/http.h"

namespace launcher {

inline constexpr std::chrono::milliseconds kStallWindow = std::chrono::seconds(30);
inline constexpr std::int64_t kStallFloorBytes = 4 * 1024;

struct StallLimits {
  std::chrono::milliseconds window = kStallWindow;
  std::int64_t floorBytes = kStallFloorBytes;  // the least a window must bring
};

// As client.fetch, under the stall rule: every window from the start of the request must bring
// limits.floorBytes of the body (an answer that ends sooner has not stalled, however small). One
// that does not ends the transfer with a stallError, a fault that may pass. The callbacks' own
// errors and the context's end are returned as client.fetch gives them.
base::Error fetchUnlessStalled(const base::Context& ctx, sys::HttpClient& client, const sys::HttpRequest& request,
                               const StallLimits& limits, const sys::HttpHeadFunc& onHead,
                               const sys::HttpBodyFunc& onBody);

}  // namespace launcher
