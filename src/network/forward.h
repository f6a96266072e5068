// The game's way into the private network: one local TCP port on 127.0.0.1 for every server
// address of the published lintwax block, a forwarder on each that carries every game connection
// through the network, and the patch file that sends the game to those ports.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "base/log.h"
#include "network/tailnet.h"
#include "publication/config.h"
#include "sys/net.h"

namespace launcher {

// Distinct server targets ("host:port", an IPv6 host in brackets) of the patch block, sorted in
// byte order. URL values that do not parse are left out.
std::vector<std::string> Targets(const std::map<std::string, std::string>& urlRewrites,
                                 const std::vector<PortRewrite>& portRewrites);

// The target of a URL: its host and port, port 80 for http and 443 for https when none is given.
base::Result<std::string> urlHostPort(std::string_view url);

// The port of a target (the digits after its last ":"); 0 when that is not a number.
int targetPort(std::string_view target);

// Where a target is served on 127.0.0.1: offset + port, and 18000 more for ports below 1024 so
// the game never needs a privileged port.
int LocalPort(int offset, int port);

// Running accept loops, one per listener. Built by one thread, then only read; close() may come
// from any thread. Connections already accepted outlive close(): they end when a side ends them.
class forwarders {
 public:
  forwarders() = default;
  ~forwarders();  // close()
  forwarders(const forwarders&) = delete;
  forwarders& operator=(const forwarders&) = delete;

  // Starts an accept loop that serves `target` on the listener. Not after close().
  void start(DialFunc dial, std::unique_ptr<sys::TcpListener> listener, std::string target, base::LogFunc logf);
  // Closes every listener and waits until every accept loop has ended. Idempotent.
  void close();

  // The local port of every target, including targets left to a local server (host mode).
  std::map<std::string, int> local;

 private:
  std::vector<std::shared_ptr<sys::TcpListener>> lns_;
  std::vector<std::thread> loops_;
  std::once_flag closed_;
};

// Opens the forwarders of every target in target order. On failure nothing stays open:
//   "porta local %d serviria %s e %s"            two targets need the same local port
//   "127.0.0.1:%d ocupada por outro programa? %v"  the port is taken and nothing answers on it
//   "porta local %d fora do intervalo para %s"     offset and port go past 65535
// A port that is taken by a server that answers is left to it (the player hosts a server).
base::Result<std::unique_ptr<forwarders>> startForwarders(const DialFunc& dial,
                                                          const std::map<std::string, std::string>& urlRewrites,
                                                          const std::vector<PortRewrite>& portRewrites, int offset,
                                                          const base::LogFunc& logf);

// Whether something accepts a TCP connection on 127.0.0.1:port within 1.5 s.
bool localServerAnswers(int port);

// The accept loop of one listener: every game connection is carried to `target` through `dial`
// on a task of its own. Returns once the listener is closed.
void serve(const DialFunc& dial, sys::TcpListener& listener, const std::string& target, const base::LogFunc& logf);

// The patch block with every target it can serve locally pointed at 127.0.0.1.
Lintwax LocalLintwax(const std::map<std::string, std::string>& urlRewrites,
                     const std::vector<PortRewrite>& portRewrites, const std::map<std::string, int>& local);

// Writes lintwax.json (mode 0644) for the game's patch component.
base::Error writeLocalLintwax(std::string_view path, const std::map<std::string, std::string>& urlRewrites,
                              const std::vector<PortRewrite>& portRewrites, const std::map<std::string, int>& local);

}  // namespace launcher
