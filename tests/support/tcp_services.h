// TCP peers on 127.0.0.1 for tests: a service that echoes, one that answers with a fixed text,
// one that accepts and never speaks, and a port where nothing listens. A service stops and joins
// all of its threads when destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "sys/net.h"

namespace support {

class TcpService {
 public:
  // Serves one accepted connection; runs on a thread of its own and should return when the
  // connection ends or is closed. The connection is released when it returns: a socket with
  // unread input then resets the connection rather than ending it in order.
  using Handler = std::function<void(sys::TcpConn&)>;

  // Listens on a port the system picks and serves every connection with `handler`.
  static base::Result<std::unique_ptr<TcpService>> start(Handler handler);
  // Sends back everything it reads, until the client ends its side.
  static base::Result<std::unique_ptr<TcpService>> echo();
  // Sends `reply` on every connection, ends its sending side and drains what the client sends.
  static base::Result<std::unique_ptr<TcpService>> fixedReply(std::string reply);
  // Accepts and keeps connections open without writing a byte.
  static base::Result<std::unique_ptr<TcpService>> silent();

  TcpService(std::unique_ptr<sys::TcpListener> listener, Handler handler);
  ~TcpService();  // closes the listener and every connection, then joins the threads
  TcpService(const TcpService&) = delete;
  TcpService& operator=(const TcpService&) = delete;

  std::uint16_t port() const { return port_; }
  std::string address() const;  // "127.0.0.1:port"
  int acceptedCount() const;

 private:
  void acceptLoop();

  std::unique_ptr<sys::TcpListener> listener_;
  Handler handler_;
  std::uint16_t port_;
  mutable std::mutex mu_;
  std::vector<std::weak_ptr<sys::TcpConn>> conns_;  // guarded by mu_: to be closed at the end
  std::vector<std::thread> workers_;                // guarded by mu_
  bool stopping_ = false;                           // guarded by mu_
  std::thread acceptor_;
};

// Reads until the peer ends its side or the connection is closed.
void drain(sys::TcpConn& conn);

// Reads up to and including the empty line that ends an HTTP request's head; gives what was read,
// or nothing when the connection ended first.
std::optional<std::string> readRequestHead(sys::TcpConn& conn);

// A loopback port that refuses connections: it was bound, learned and released again. Another
// program could take it meanwhile; on a test machine that is unlikely enough.
base::Result<std::uint16_t> refusedPort();

}  // namespace support
