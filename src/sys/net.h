// TCP on loopback: listeners, accepted and dialled connections.
//
// Error texts follow one pattern so callers and logs read alike on both platforms:
//   "listen tcp 127.0.0.1:18080: bind: address already in use"   (kind AddressInUse)
//   "dial tcp 127.0.0.1:9: connect: connection refused"           (kind ConnectionRefused)
//   "dial tcp ADDR: i/o timeout"        (kind Timeout, wraps the context's DeadlineExceeded)
//   "dial tcp ADDR: operation was canceled"                       (wraps Canceled)
//   "read tcp L->R: use of closed network connection"             (kind Closed)
//   "write tcp L->R: i/o timeout"       (kind Timeout, after setWriteTimeout)
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/errors.h"

namespace sys {

namespace detail {
struct Socket;
}

// One connected TCP stream. One thread may read while another writes or closes.
class TcpConn {
 public:
  explicit TcpConn(std::unique_ptr<detail::Socket> socket);
  ~TcpConn();  // releases the OS handle
  TcpConn(const TcpConn&) = delete;
  TcpConn& operator=(const TcpConn&) = delete;

  // Reads what is available, at least one byte; 0 means the peer ended its side.
  base::Result<std::size_t> read(std::span<char> buffer);
  base::Error writeAll(std::string_view data);
  // From now on a write that the peer takes nothing more of for `limit` fails with kind Timeout
  // ("write tcp L->R: i/o timeout"), and the connection is then good only for closing: what part of
  // the data went out is not known. Natively "taken" is what the peer acknowledges; on Windows it
  // is what the system takes, which may grow its own buffer a while longer for a peer that does
  // not read. Zero, the default: a write waits for as long as it takes.
  void setWriteTimeout(std::chrono::milliseconds limit);
  // Ends our sending side: the peer reads end of stream, our reading side keeps working.
  base::Error closeWrite();
  // Ends the connection from any thread; a read or write blocked on it returns an error of kind
  // Closed. Idempotent. The handle itself stays until destruction so it cannot be reused under
  // a concurrent call.
  void close();

  std::string localAddress() const;   // "127.0.0.1:port"
  std::string remoteAddress() const;  // "127.0.0.1:port"
  std::uint16_t localPort() const;

 private:
  std::unique_ptr<detail::Socket> socket_;
};

class TcpListener {
 public:
  // Listens on host ("127.0.0.1", "::1", "localhost") and port; port 0 lets the system pick.
  static base::Result<std::unique_ptr<TcpListener>> listen(std::string_view host, std::uint16_t port);

  explicit TcpListener(std::unique_ptr<detail::Socket> socket);
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  std::uint16_t port() const;
  std::string address() const;  // "127.0.0.1:port"
  // Waits for the next connection; after close() gives an error of kind Closed.
  base::Result<std::unique_ptr<TcpConn>> accept();
  // Stops listening from any thread and unblocks a waiting accept. Idempotent.
  void close();

 private:
  std::unique_ptr<detail::Socket> socket_;
};

// Accepts the next connection and rides out failures that pass (too many open files, no memory
// for a socket): those are retried after `pause`, and the first of a run of them goes to
// `onFailure` so a log shows it once. Ends only with the error of kind Closed once the listener
// is closed, which the pause delays by at most its length.
base::Result<std::unique_ptr<TcpConn>> acceptNext(TcpListener& listener,
                                                  const std::function<void(const base::Error&)>& onFailure,
                                                  std::chrono::milliseconds pause = std::chrono::milliseconds(100));

// Connects to "host:port" (IPv4 literal, "[v6]:port" or "localhost"), bounded by ctx: its
// deadline and its cancellation end the attempt within a fraction of a second.
base::Result<std::unique_ptr<TcpConn>> dialTcp(const base::Context& ctx, std::string_view address);

// How many descriptors (sockets and files together) the process may hold; none where nothing
// limits them (Windows, or an unlimited setting).
std::optional<std::size_t> descriptorLimit();

}  // namespace sys
