// A loopback server that answers every request with bytes written as they are, for clients facing
// servers that break HTTP's rules or the connection: a status line that is not HTTP's, a head
// without end, a Content-Length that is not a number, a reset, a silence, a body that trickles.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "sys/net.h"

namespace support {

struct RawReply {
  enum class End {
    Close,  // end our side once everything is out, and wait for the client to leave
    Reset,  // reset the connection once everything is out
    Hold,   // send nothing more and wait for the client to leave
  };

  std::string bytes{};    // written at once when the request has arrived
  std::string trickle{};  // then written a byte at a time, `pause` before each
  std::chrono::milliseconds pause{0};
  End end = End::Close;
};

class RawHttpResponder {
 public:
  // Listens on a port the system picks and answers every connection's first request with `reply`.
  static base::Result<std::unique_ptr<RawHttpResponder>> start(RawReply reply);
  // Closes the listener and every connection, which ends held answers; joins every thread.
  ~RawHttpResponder();
  RawHttpResponder(const RawHttpResponder&) = delete;
  RawHttpResponder& operator=(const RawHttpResponder&) = delete;

  std::string address() const;  // "127.0.0.1:PORT"
  std::string url(std::string_view path) const;

 private:
  RawHttpResponder(std::unique_ptr<sys::TcpListener> listener, RawReply reply);
  void acceptLoop();
  void answer(std::shared_ptr<sys::TcpConn> conn) const;

  std::unique_ptr<sys::TcpListener> listener_;
  const RawReply reply_;
  std::mutex mu_;
  std::vector<std::weak_ptr<sys::TcpConn>> conns_;  // guarded by mu_: to be closed at the end
  std::vector<std::thread> workers_;                // guarded by mu_
  bool stopping_ = false;                           // guarded by mu_
  std::thread acceptor_;
};

}  // namespace support
