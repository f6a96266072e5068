// The launcher's door into the owner's private network: join it once, then open connections to
// addresses inside it. The router client is the real one; tests give the engine fakes.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/errors.h"
#include "base/log.h"
#include "sys/net.h"

namespace launcher {

struct Config;

class Tailnet {
 public:
  virtual ~Tailnet() = default;

  // Joins the network and waits until it is usable; gives a description of the node.
  virtual base::Result<std::string> Up(const base::Context& ctx) = 0;
  // A byte stream to address ("host:port") inside the network. The connection is handed over
  // whole: a caller that copies in two threads moves it into a shared_ptr.
  virtual base::Result<std::unique_ptr<sys::TcpConn>> Dial(const base::Context& ctx, std::string_view network,
                                                           std::string_view address) = 0;
  // Leaves the network. Safe to call more than once.
  virtual base::Error Close() = 0;
};

// How the engine opens a connection into the network: Tailnet::Dial's shape, so the service
// checks and the forwarders can be handed a tailnet, or in tests a plain loopback dial.
using DialFunc = std::function<base::Result<std::unique_ptr<sys::TcpConn>>(
    const base::Context& ctx, std::string_view network, std::string_view address)>;

using TailnetFactory = std::function<base::Result<std::shared_ptr<Tailnet>>(const Config&)>;

// How long a router told to quit may take before it is killed.
inline constexpr std::chrono::seconds kRouterQuitGrace{5};

struct RouterOptions {
  std::string Exe;         // the router executable
  std::string Dir;         // its state folder, passed in "up"
  std::string Hostname;    // the node name asked for, passed in "up"
  bool Ephemeral = false;  // ask for an ephemeral node, passed in "up"
  base::LogFunc Logf;      // receives the router's log lines, masked; may be empty
  std::chrono::steady_clock::duration QuitGrace = kRouterQuitGrace;
};

}  // namespace launcher
