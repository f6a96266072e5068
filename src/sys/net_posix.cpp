// Sockets on Linux. close() shuts the socket down instead of closing it: that wakes a blocked
// recv, send or accept at once, and the descriptor stays ours until the destructor, so a
// concurrent call can never reach a reused descriptor number.
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <system_error>

#include "base/format.h"
#include "sys/net.h"
#include "sys/net_internal.h"

namespace sys {

namespace detail {

struct Socket {
  explicit Socket(int descriptor) : fd(descriptor) {}
  ~Socket() { ::close(fd); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  const int fd;
  std::atomic<bool> closed{false};
  std::atomic<std::chrono::milliseconds::rep> writeTimeoutMs{0};  // 0: none
  std::uint64_t written = 0;  // handed to the system; only the writing thread touches it
  std::string local;
  // Stays empty for a listener, which has no peer.
  std::string remote;
  std::uint16_t port = 0;  // ours
};

// Nothing to start; SIGPIPE is avoided per call with MSG_NOSIGNAL.
bool networkingReady() { return true; }

namespace {

std::optional<NetFault> faultOf(int code) {
  switch (code) {
    case ECONNREFUSED:
      return NetFault::Refused;
    case EADDRINUSE:
      return NetFault::AddressInUse;
    case EADDRNOTAVAIL:
      return NetFault::AddressNotAvailable;
    case ECONNRESET:
      return NetFault::Reset;
    case ECONNABORTED:
      return NetFault::Aborted;
    case EPIPE:
      return NetFault::BrokenPipe;
    case ETIMEDOUT:
      return NetFault::TimedOut;
    case ENETUNREACH:
      return NetFault::NetworkUnreachable;
    case EHOSTUNREACH:
      return NetFault::HostUnreachable;
    case EACCES:
      return NetFault::AccessDenied;
    default:
      return std::nullopt;
  }
}

// Go-like lower-case texts: the known faults by name, anything else by the C library's words.
SysFailure failureOf(int code, std::string_view call = {}) {
  SysFailure failure;
  if (const auto fault = faultOf(code)) {
    failure = describe(*fault);
  } else {
    failure.text = std::generic_category().message(code);
    // Only a leading ASCII capital is lowered, so "No such device" becomes "no such device" and
    // the rest keeps its case.
    if (!failure.text.empty() && failure.text[0] >= 'A' && failure.text[0] <= 'Z') {
      failure.text[0] = static_cast<char>(failure.text[0] - 'A' + 'a');
    }
  }
  // The prefix changes only the text; the kind from describe stays, so callers can still test it.
  if (!call.empty()) failure.text = base::Sprintf("%s: %s", call, failure.text);
  return failure;
}

// Turns off Nagle's algorithm so small writes go out at once. The result is ignored because the
// connection works without it.
void setNoDelay(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Clears only O_NONBLOCK and keeps the other flags. A dialled socket needs this because read and
// writeAll expect to wait and would report EAGAIN as a failure.
void setBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK); }

// Shared by dial and accept. The addresses are stored now because the system may no longer know
// the peer once the connection is down, and error texts still need it.
std::unique_ptr<TcpConn> connectionOn(std::unique_ptr<Socket> socket) {
  setNoDelay(socket->fd);
  socket->local = localEndpoint(socket->fd);
  socket->remote = remoteEndpoint(socket->fd);
  socket->port = localPortOf(socket->fd);
  return std::make_unique<TcpConn>(std::move(socket));
}

// Wakes the poll of a dial when its context ends.
class Waker {
 public:
  Waker() {
    // A failure leaves both ends at -1, which valid() reports and the destructor skips. O_NONBLOCK
    // keeps wake() from ever blocking the thread that cancels.
    if (::pipe2(ends_, O_CLOEXEC | O_NONBLOCK) != 0) ends_[0] = ends_[1] = -1;
  }
  ~Waker() {
    for (const int end : ends_) {
      if (end >= 0) ::close(end);
    }
  }
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  bool valid() const { return ends_[0] >= 0; }
  int readEnd() const { return ends_[0]; }
  // The byte is never read back, so the pipe stays readable and a wake that comes before the poll
  // is not lost.
  void wake() const {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(ends_[1], &byte, 1);
  }

 private:
  int ends_[2] = {-1, -1};
};

}  // namespace

// Connects without blocking, so that one poll can wait for both the socket and the end of the
// context, then returns the socket to blocking mode for its later use.
base::Result<std::unique_ptr<TcpConn>> dialOne(const base::Context& ctx, const SocketAddress& target,
                                               std::string_view address) {
  const int fd = ::socket(target.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (fd < 0) return base::fail(netError("dial", address, failureOf(errno, "socket")));
  auto socket = std::make_unique<Socket>(fd);  // closes fd on every failure path below

  int rc = ::connect(fd, target.get(), target.length);
  // After EINTR the connection attempt goes on in the background just as after EINPROGRESS, so
  // both are waited for below instead of calling connect again.
  if (rc != 0 && errno != EINPROGRESS && errno != EINTR) {
    return base::fail(netError("dial", address, failureOf(errno, "connect")));
  }
  if (rc != 0) {
    Waker waker;
    if (!waker.valid()) return base::fail(netError("dial", address, failureOf(errno, "pipe")));
    // The callback refers to waker, so registration is declared after it and destroyed before it.
    const auto registration = ctx.onCancel([&waker] { waker.wake(); });
    // The poll has no timeout of its own; besides the socket, only the waker ends it.
    pollfd waits[2] = {{fd, POLLOUT, 0}, {waker.readEnd(), POLLIN, 0}};
    while ((rc = ::poll(waits, 2, -1)) < 0 && errno == EINTR) {
    }
    if (rc < 0) return base::fail(netError("dial", address, failureOf(errno, "poll")));
    // No event on the socket means the waker ended the poll. If both are ready, the connection's
    // result is looked at first and the context again below.
    if (waits[0].revents == 0) return base::fail(dialEndedError(address, ctx.err()));
    int code = 0;
    socklen_t length = sizeof code;
    // Writable only means the attempt is over; SO_ERROR tells how. A refused connection arrives
    // here as ECONNREFUSED.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &length) != 0) code = errno;
    if (code != 0) return base::fail(netError("dial", address, failureOf(code, "connect")));
  }
  // A context that ended while the connection was being made wins: the new connection is dropped
  // and closed by socket.
  if (const auto err = ctx.err()) return base::fail(dialEndedError(address, err));
  setBlocking(fd);
  return connectionOn(std::move(socket));
}

}  // namespace detail

using detail::closedError;
using detail::connectionName;
using detail::failureOf;
using detail::netError;

TcpConn::TcpConn(std::unique_ptr<detail::Socket> socket) : socket_(std::move(socket)) {}
TcpConn::~TcpConn() = default;

base::Result<std::size_t> TcpConn::read(std::span<char> buffer) {
  // Returns before recv, so an empty buffer gives 0 without saying anything about the peer.
  if (buffer.empty()) return 0;
  for (;;) {
    if (socket_->closed) return base::fail(closedError("read", connectionName(socket_->local, socket_->remote)));
    const auto received = ::recv(socket_->fd, buffer.data(), buffer.size(), 0);
    // Data is tested before closed, so bytes already received are delivered even if close() ran
    // meanwhile.
    if (received > 0) return static_cast<std::size_t>(received);
    // shutdown() by close() makes a waiting recv see end of stream; that is not the peer's.
    if (socket_->closed) return base::fail(closedError("read", connectionName(socket_->local, socket_->remote)));
    if (received == 0) return 0;
    if (errno == EINTR) continue;
    return base::fail(netError("read", connectionName(socket_->local, socket_->remote), failureOf(errno)));
  }
}

namespace {

// What the peer has acknowledged so far: all that was handed to the system but what its send
// queue still holds. The system takes more into its own buffer now and then (it grows it) for a
// peer that reads nothing, so only this counts as the peer taking something.
std::uint64_t acknowledged(const detail::Socket& socket) {
  int queued = 0;
  if (::ioctl(socket.fd, SIOCOUTQ, &queued) != 0 || queued < 0) return socket.written;
  return socket.written - static_cast<std::uint64_t>(queued);
}

// With a write timeout the sends do not block: each waits in poll for room, looking every quarter
// of the limit whether the peer acknowledged more, until the limit has passed without. close()
// shuts the socket down, which ends the poll at once.
base::Error writeWithin(detail::Socket& socket, std::string_view data, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const std::chrono::milliseconds look = std::max(limit / 4, std::chrono::milliseconds(10));
  auto deadline = Clock::now() + limit;
  std::uint64_t taken = acknowledged(socket);
  while (!data.empty()) {
    if (socket.closed) return closedError("write", connectionName(socket.local, socket.remote));
    const auto sent = ::send(socket.fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      data.remove_prefix(static_cast<std::size_t>(sent));
      socket.written += static_cast<std::uint64_t>(sent);
      continue;
    }
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      if (socket.closed) return closedError("write", connectionName(socket.local, socket.remote));
      return netError("write", connectionName(socket.local, socket.remote), failureOf(errno));
    }
    const auto now = Clock::now();
    if (const std::uint64_t acked = acknowledged(socket); acked != taken) {
      taken = acked;
      deadline = now + limit;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    if (left.count() <= 0) return detail::writeTimeoutError(connectionName(socket.local, socket.remote));
    pollfd wait{socket.fd, POLLOUT, 0};
    if (::poll(&wait, 1, static_cast<int>(std::min(left, look).count())) < 0 && errno != EINTR) {
      return netError("write", connectionName(socket.local, socket.remote), failureOf(errno, "poll"));
    }
  }
  return {};
}

}  // namespace

void TcpConn::setWriteTimeout(std::chrono::milliseconds limit) { socket_->writeTimeoutMs = limit.count(); }

base::Error TcpConn::writeAll(std::string_view data) {
  if (const auto limit = socket_->writeTimeoutMs.load(); limit > 0) {
    return writeWithin(*socket_, data, std::chrono::milliseconds(limit));
  }
  while (!data.empty()) {
    if (socket_->closed) return closedError("write", connectionName(socket_->local, socket_->remote));
    const auto sent = ::send(socket_->fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent >= 0) {
      data.remove_prefix(static_cast<std::size_t>(sent));
      socket_->written += static_cast<std::uint64_t>(sent);
      continue;
    }
    if (errno == EINTR) continue;
    if (socket_->closed) return closedError("write", connectionName(socket_->local, socket_->remote));
    return netError("write", connectionName(socket_->local, socket_->remote), failureOf(errno));
  }
  return {};
}

// Leaves closed unset so that read goes on working. A later writeAll therefore fails with "broken
// pipe", not with kind Closed.
base::Error TcpConn::closeWrite() {
  if (socket_->closed) return closedError("close", connectionName(socket_->local, socket_->remote));
  if (::shutdown(socket_->fd, SHUT_WR) != 0) {
    return netError("close", connectionName(socket_->local, socket_->remote), failureOf(errno, "shutdown"));
  }
  return {};
}

void TcpConn::close() {
  // The flag is set before the shutdown, so a thread woken by it finds closed true and reports
  // Closed instead of end of stream. exchange lets only the first caller shut down.
  if (!socket_->closed.exchange(true)) ::shutdown(socket_->fd, SHUT_RDWR);
}

std::string TcpConn::localAddress() const { return socket_->local; }
std::string TcpConn::remoteAddress() const { return socket_->remote; }
std::uint16_t TcpConn::localPort() const { return socket_->port; }

base::Result<std::unique_ptr<TcpListener>> TcpListener::listen(std::string_view host, std::uint16_t port) {
  const std::string address = detail::joinHostPort(host, port);
  auto addresses = detail::resolve({std::string(host), port}, true);
  if (!addresses) return base::fail(base::Errorf("listen tcp %s: %w", address, addresses.error()));
  // front() is valid because resolve fails rather than return an empty list.
  const auto& target = addresses->front();

  const int fd = ::socket(target.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return base::fail(netError("listen", address, failureOf(errno, "socket")));
  auto socket = std::make_unique<detail::Socket>(fd);
  // A restarted launcher must get its port back while old connections sit in TIME_WAIT.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, target.get(), target.length) != 0) {
    return base::fail(netError("listen", address, failureOf(errno, "bind")));
  }
  if (::listen(fd, SOMAXCONN) != 0) return base::fail(netError("listen", address, failureOf(errno, "listen")));
  // Read back from the system after the bind, because a requested port 0 has been replaced by the
  // real one by then.
  socket->local = detail::localEndpoint(fd);
  socket->port = detail::localPortOf(fd);
  return std::make_unique<TcpListener>(std::move(socket));
}

TcpListener::TcpListener(std::unique_ptr<detail::Socket> socket) : socket_(std::move(socket)) {}
TcpListener::~TcpListener() = default;

std::uint16_t TcpListener::port() const { return socket_->port; }
std::string TcpListener::address() const { return socket_->local; }

base::Result<std::unique_ptr<TcpConn>> TcpListener::accept() {
  for (;;) {
    if (socket_->closed) return base::fail(closedError("accept", socket_->local));
    const int fd = ::accept4(socket_->fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return detail::connectionOn(std::make_unique<detail::Socket>(fd));
    // Linux ends a waiting accept with EINVAL when close() shuts the listener down.
    if (socket_->closed) return base::fail(closedError("accept", socket_->local));
    // ECONNABORTED means a client gave up while still queued, which says nothing about the
    // listener, so the next one is taken. Other errors, such as too many open files, go to the
    // caller; acceptNext pauses and retries on them.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    return base::fail(netError("accept", socket_->local, failureOf(errno)));
  }
}

void TcpListener::close() {
  if (!socket_->closed.exchange(true)) ::shutdown(socket_->fd, SHUT_RDWR);
}

std::optional<std::size_t> descriptorLimit() {
  rlimit limit{};
  // rlim_cur is the soft limit, the one the system enforces. A failed query also counts as no
  // known limit.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace sys
