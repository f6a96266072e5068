// A bad network on loopback, in front of an HTTP/1.1 server that gives every answer a
// Content-Length (as HttpServer does): it carries requests and answers one at a time on kept
// connections and spoils a share of the answers, each at a byte drawn at random within it, head
// included:
//   Reset  the connection is reset there;
//   Cut    the connection is closed cleanly there;
//   Extra  the whole answer goes, without its Content-Length, with bytes after it that the server
//          never sent, and then the close (a client reads them as more of the body).
// The faults and where they strike are drawn from the seed alone, one draw per answer in the
// order the answers come.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "support/tcp_services.h"

namespace support {

class BadLink {
 public:
  enum class Fault { Reset, Cut, Extra };

  // Listens on a port the system picks, carrying every connection to 127.0.0.1:upstreamPort.
  static base::Result<std::unique_ptr<BadLink>> start(std::uint16_t upstreamPort, int percent, unsigned seed);

  std::string url(std::string_view path) const;  // "http://127.0.0.1:PORT" + path
  // The faults played so far, in the order they were drawn.
  std::vector<Fault> played() const;

 private:
  BadLink(std::uint16_t upstreamPort, int percent, unsigned seed)
      : upstreamPort_(upstreamPort), percent_(percent), dice_(seed) {}
  void carry(sys::TcpConn& client);
  struct Draw {
    bool spoilt = false;
    Fault fault = Fault::Reset;
    std::size_t at = 0;  // the byte of the answer where it strikes
  };
  Draw draw(std::size_t answerBytes);

  const std::uint16_t upstreamPort_;
  const int percent_;
  mutable std::mutex mu_;
  std::mt19937 dice_;                    // guarded by mu_
  std::vector<Fault> played_;            // guarded by mu_
  std::unique_ptr<TcpService> service_;  // last: stopped first
};

}  // namespace support
