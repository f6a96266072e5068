// Dial functions for the engine's network tests: straight to loopback, and one that never gets
// an answer.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/errors.h"
#include "base/format.h"
#include "network/tailnet.h"
#include "sys/net.h"

namespace launcher::testing {

// The tailnet of a test is loopback: the address is dialled as it is.
inline DialFunc loopbackDial() {
  return [](const base::Context& ctx, std::string_view /*network*/, std::string_view address) {
    return sys::dialTcp(ctx, address);
  };
}

// A server that never answers cannot be made on loopback (the system accepts for a listener that
// never calls accept, and an unbound port refuses), so this stands in for an unreachable address
// in the network: it waits until the caller's context ends and fails the way a dial does then.
inline DialFunc unansweredDial() {
  return [](const base::Context& ctx, std::string_view /*network*/,
            std::string_view address) -> base::Result<std::unique_ptr<sys::TcpConn>> {
    ctx.wait();
    const base::Error ended = ctx.err();
    if (base::errors::is(ended, base::ErrorKind::DeadlineExceeded)) {
      return base::fail(
          base::Error(base::Sprintf("dial tcp %s: i/o timeout", address), ended, base::ErrorKind::Timeout));
    }
    return base::fail(base::Error(base::Sprintf("dial tcp %s: operation was canceled", address), ended));
  };
}

}  // namespace launcher::testing
