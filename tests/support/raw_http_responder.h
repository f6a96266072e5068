// A loopback server that answers every request with bytes written as they are, for clients facing
// servers that break HTTP's rules or the connection: a status line that is not HTTP's, a head
// without end, a Content-Length that is not a number, a reset, a silence, a body that trickles.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "support/tcp_services.h"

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

// Its destruction closes the listener and every connection, which ends held answers, and joins
// every thread.
class RawHttpResponder {
 public:
  // Listens on a port the system picks and answers every connection's first request with `reply`.
  static base::Result<std::unique_ptr<RawHttpResponder>> start(RawReply reply);

  std::string address() const { return service_->address(); }  // "127.0.0.1:PORT"
  std::string url(std::string_view path) const;

 private:
  explicit RawHttpResponder(std::unique_ptr<TcpService> service) : service_(std::move(service)) {}
  std::unique_ptr<TcpService> service_;
};

}  // namespace support
