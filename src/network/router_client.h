// The Tailnet of the router sidecar: tavuro-net.exe runs as a hidden child, takes its orders as
// JSON lines on its standard input, reports events as JSON lines on its standard output, and
// serves each connection into the network through a DIAL exchange on a local TCP port.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/errors.h"
#include "network/tailnet.h"
#include "routerproto/routerproto.h"
#include "sys/net.h"
#include "sys/process.h"

namespace launcher {

// Each call of the factory makes a new, idle router instance holding the options and the
// configuration's auth key; it starts nothing and never fails.
TailnetFactory NewRouter(RouterOptions options);

class routerTailnet final : public Tailnet {
 public:
  routerTailnet(RouterOptions options, std::string authKey);
  // Closes the router, so no child outlives its instance.
  ~routerTailnet() override;
  routerTailnet(const routerTailnet&) = delete;
  routerTailnet& operator=(const routerTailnet&) = delete;

  // Called once per instance: starts the router, sends "up" and waits for its answer or the end
  // of ctx. Every failure after the start closes the router.
  base::Result<std::string> Up(const base::Context& ctx) override;
  base::Result<std::unique_ptr<sys::TcpConn>> Dial(const base::Context& ctx, std::string_view network,
                                                   std::string_view address) override;
  // Asks the router to quit, kills it after the grace period and waits for it. Returns at once
  // when there is no router.
  base::Error Close() override;

  // Writes one command line to the router's standard input.
  base::Error send(const routerproto::Command& command);

 private:
  struct shared;
  struct upResult;
  class resultQueue;

  static void readEvents(std::shared_ptr<shared> state, std::shared_ptr<sys::Process> process,
                         std::shared_ptr<resultQueue> results, base::LogFunc logf);

  RouterOptions o_;
  std::string authKey_;
  std::shared_ptr<shared> s_;
};

}  // namespace launcher
