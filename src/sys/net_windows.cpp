// Sockets on Windows (and Wine). Reads, writes and accepts are overlapped and wait on the
// operation's event together with a "closed" event, so close() from another thread wakes them
// without relying on how closesocket or shutdown treat a blocked call; a connection's handle is
// released only in the destructor, so no concurrent call can meet a reused handle.
#include "sys/net_internal.h"
#include "sys/windows_text.h"

#include <mswsock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

#include "base/format.h"
#include "sys/net.h"

namespace sys {

namespace detail {

// Winsock is started once, on first use, for the life of the process.
bool networkingReady() {
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

namespace {

// A manual-reset event owned for the life of a socket or of one dial.
class Event {
 public:
  Event() : handle_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Event() {
    if (handle_) CloseHandle(handle_);
  }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

struct Socket {
  explicit Socket(SOCKET handle) : s(handle) {}
  ~Socket() {
    if (s != INVALID_SOCKET) closesocket(s);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool ready() const { return readEvent.get() && writeEvent.get() && closedEvent.get(); }

  // Constant for a connection; a listener's is released by close() under `mu`, because the port
  // must be free again once close() returns (closing it also ends a pending accept).
  SOCKET s;
  std::mutex mu;
  Event readEvent;    // overlapped reads and accepts
  Event writeEvent;   // overlapped writes; connect readiness while dialling
  Event closedEvent;  // set once by close()
  std::atomic<bool> closed{false};
  std::atomic<DWORD> writeTimeoutMs{INFINITE};
  std::string local;
  std::string remote;
  std::uint16_t port = 0;  // ours
  // A listener's address family and its AcceptEx, which Winsock hands out per provider.
  int family = AF_INET;
  LPFN_ACCEPTEX acceptEx = nullptr;
};

namespace {

std::optional<NetFault> faultOf(int code) {
  switch (code) {
    case WSAECONNREFUSED:
    case ERROR_CONNECTION_REFUSED:
      return NetFault::Refused;
    case WSAEADDRINUSE:
      return NetFault::AddressInUse;
    case WSAEADDRNOTAVAIL:
      return NetFault::AddressNotAvailable;
    case WSAECONNRESET:
    case ERROR_NETNAME_DELETED:
      return NetFault::Reset;
    case WSAECONNABORTED:
    case ERROR_CONNECTION_ABORTED:
      return NetFault::Aborted;
    case WSAESHUTDOWN:
      return NetFault::BrokenPipe;
    case WSAETIMEDOUT:
    case ERROR_SEM_TIMEOUT:
      return NetFault::TimedOut;
    case WSAENETUNREACH:
    case ERROR_NETWORK_UNREACHABLE:
      return NetFault::NetworkUnreachable;
    case WSAEHOSTUNREACH:
    case ERROR_HOST_UNREACHABLE:
      return NetFault::HostUnreachable;
    case WSAEACCES:
      return NetFault::AccessDenied;
    default:
      return std::nullopt;
  }
}

SysFailure failureOf(int code, std::string_view call = {}) {
  SysFailure failure;
  if (const auto fault = faultOf(code)) {
    failure = describe(*fault);
  } else {
    failure.text = systemErrorText(static_cast<DWORD>(code));
  }
  if (!call.empty()) failure.text = base::Sprintf("%s: %s", call, failure.text);
  return failure;
}

SysFailure lastFailure(std::string_view call = {}) { return failureOf(WSAGetLastError(), call); }

SOCKET newSocket(int family) {
  return WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

// Undoes WSAEventSelect, which a dialled socket used to wait for the connect.
void makeBlocking(SOCKET s) {
  WSAEventSelect(s, nullptr, 0);
  u_long off = 0;
  ioctlsocket(s, static_cast<long>(static_cast<unsigned long>(FIONBIO)), &off);
}

base::Result<std::unique_ptr<Socket>> ownSocket(SOCKET s, std::string_view op, std::string_view address) {
  auto socket = std::make_unique<Socket>(s);
  if (!socket->ready()) return base::fail(netError(op, address, {systemErrorText(GetLastError())}));
  return socket;
}

std::unique_ptr<TcpConn> connectionOn(std::unique_ptr<Socket> socket) {
  const BOOL on = TRUE;
  setsockopt(socket->s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  socket->local = localEndpoint(socket->s);
  socket->remote = remoteEndpoint(socket->s);
  socket->port = localPortOf(socket->s);
  return std::make_unique<TcpConn>(std::move(socket));
}

struct IoResult {
  DWORD bytes = 0;
  int code = 0;           // the system's error code when the operation failed
  bool closed = false;    // close() ended it
  bool timedOut = false;  // the time limit ended it
};

// Starts one overlapped operation with `start(overlapped, bytes)` and waits for it, for close()
// or at most `limit` milliseconds. A cancelled operation is waited for to the end, because the
// system writes into our buffer and our OVERLAPPED until then; one that completed as its time ran
// out counts.
template <class Start>
IoResult runOverlapped(Socket& socket, HANDLE event, Start start, DWORD limit = INFINITE) {
  if (socket.closed) return {0, 0, true};
  OVERLAPPED overlapped{};
  overlapped.hEvent = event;
  ResetEvent(event);
  DWORD bytes = 0;
  DWORD flags = 0;
  if (start(&overlapped, &bytes) == 0) return {bytes, 0, false};
  const int code = WSAGetLastError();
  if (code != WSA_IO_PENDING) return {0, code, socket.closed.load()};
  const HANDLE waits[2] = {event, socket.closedEvent.get()};
  const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, limit);
  if (woke != WAIT_OBJECT_0) CancelIoEx(reinterpret_cast<HANDLE>(socket.s), &overlapped);
  const BOOL ok = WSAGetOverlappedResult(socket.s, &overlapped, &bytes, TRUE, &flags);
  if (woke != WAIT_OBJECT_0 && woke != WAIT_TIMEOUT) return {0, 0, true};
  if (ok) return {bytes, 0, false};
  if (woke == WAIT_TIMEOUT) return {0, 0, false, true};
  return {0, WSAGetLastError(), socket.closed.load()};
}

}  // namespace

base::Result<std::unique_ptr<TcpConn>> dialOne(const base::Context& ctx, const SocketAddress& target,
                                               std::string_view address) {
  const SOCKET s = newSocket(target.storage.ss_family);
  if (s == INVALID_SOCKET) return base::fail(netError("dial", address, lastFailure("socket")));
  auto socket = ownSocket(s, "dial", address);
  if (!socket) return base::fail(socket.error());

  if (WSAEventSelect(s, (*socket)->writeEvent.get(), FD_CONNECT) != 0) {
    return base::fail(netError("dial", address, lastFailure("connect")));
  }
  if (connect(s, target.get(), target.length) != 0) {
    if (WSAGetLastError() != WSAEWOULDBLOCK) return base::fail(netError("dial", address, lastFailure("connect")));
    Event canceled;
    {
      const auto registration = ctx.onCancel([&canceled] { SetEvent(canceled.get()); });
      const HANDLE waits[2] = {(*socket)->writeEvent.get(), canceled.get()};
      if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
        return base::fail(dialEndedError(address, ctx.err()));
      }
    }
    WSANETWORKEVENTS events{};
    if (WSAEnumNetworkEvents(s, (*socket)->writeEvent.get(), &events) != 0) {
      return base::fail(netError("dial", address, lastFailure("connect")));
    }
    if ((events.lNetworkEvents & FD_CONNECT) && events.iErrorCode[FD_CONNECT_BIT] != 0) {
      return base::fail(netError("dial", address, failureOf(events.iErrorCode[FD_CONNECT_BIT], "connect")));
    }
  }
  if (const auto err = ctx.err()) return base::fail(dialEndedError(address, err));
  makeBlocking(s);
  return connectionOn(std::move(*socket));
}

}  // namespace detail

using detail::closedError;
using detail::connectionName;
using detail::netError;

TcpConn::TcpConn(std::unique_ptr<detail::Socket> socket) : socket_(std::move(socket)) {}
TcpConn::~TcpConn() = default;

base::Result<std::size_t> TcpConn::read(std::span<char> buffer) {
  if (buffer.empty()) return 0;
  WSABUF chunk{static_cast<ULONG>(std::min<std::size_t>(buffer.size(), 1u << 30)), buffer.data()};
  const auto result =
      detail::runOverlapped(*socket_, socket_->readEvent.get(), [&](OVERLAPPED* overlapped, DWORD* bytes) {
        DWORD flags = 0;
        return WSARecv(socket_->s, &chunk, 1, bytes, &flags, overlapped, nullptr);
      });
  // Our own shutdown may show up as end of stream; that is not the peer's.
  if (result.closed || (result.bytes == 0 && socket_->closed)) {
    return base::fail(closedError("read", connectionName(socket_->local, socket_->remote)));
  }
  if (result.code != 0) {
    return base::fail(
        netError("read", connectionName(socket_->local, socket_->remote), detail::failureOf(result.code)));
  }
  return std::size_t{result.bytes};
}

void TcpConn::setWriteTimeout(std::chrono::milliseconds limit) {
  const auto most = static_cast<std::chrono::milliseconds::rep>(INFINITE - 1);
  socket_->writeTimeoutMs = limit.count() > 0 ? static_cast<DWORD>(std::min(limit.count(), most)) : INFINITE;
}

base::Error TcpConn::writeAll(std::string_view data) {
  // An overlapped send completes only once all of it is taken, so with a time limit the data goes
  // in pieces small enough that a peer still reading, however slowly, takes one within it.
  constexpr std::size_t kTimedPiece = 16 * 1024;
  const DWORD limit = socket_->writeTimeoutMs;
  const std::size_t piece = limit == INFINITE ? std::size_t{1} << 30 : kTimedPiece;
  while (!data.empty()) {
    WSABUF chunk{static_cast<ULONG>(std::min(data.size(), piece)), const_cast<char*>(data.data())};
    const auto send = [&](OVERLAPPED* overlapped, DWORD* bytes) {
      return WSASend(socket_->s, &chunk, 1, bytes, 0, overlapped, nullptr);
    };
    const auto result = detail::runOverlapped(*socket_, socket_->writeEvent.get(), send, limit);
    if (result.closed) return closedError("write", connectionName(socket_->local, socket_->remote));
    if (result.timedOut) return detail::writeTimeoutError(connectionName(socket_->local, socket_->remote));
    if (result.code != 0) {
      return netError("write", connectionName(socket_->local, socket_->remote), detail::failureOf(result.code));
    }
    data.remove_prefix(result.bytes);
  }
  return {};
}

base::Error TcpConn::closeWrite() {
  if (socket_->closed) return closedError("close", connectionName(socket_->local, socket_->remote));
  if (shutdown(socket_->s, SD_SEND) != 0) {
    return netError("close", connectionName(socket_->local, socket_->remote), detail::lastFailure("shutdown"));
  }
  return {};
}

void TcpConn::close() {
  if (socket_->closed.exchange(true)) return;
  shutdown(socket_->s, SD_BOTH);  // the peer sees the end now, not at destruction
  SetEvent(socket_->closedEvent.get());
}

std::string TcpConn::localAddress() const { return socket_->local; }
std::string TcpConn::remoteAddress() const { return socket_->remote; }
std::uint16_t TcpConn::localPort() const { return socket_->port; }

base::Result<std::unique_ptr<TcpListener>> TcpListener::listen(std::string_view host, std::uint16_t port) {
  const std::string address = detail::joinHostPort(host, port);
  if (!detail::networkingReady()) return base::fail(netError("listen", address, detail::lastFailure("WSAStartup")));
  auto addresses = detail::resolve({std::string(host), port}, true);
  if (!addresses) return base::fail(base::Errorf("listen tcp %s: %w", address, addresses.error()));
  const auto& target = addresses->front();

  const SOCKET s = detail::newSocket(target.storage.ss_family);
  if (s == INVALID_SOCKET) return base::fail(netError("listen", address, detail::lastFailure("socket")));
  auto socket = detail::ownSocket(s, "listen", address);
  if (!socket) return base::fail(socket.error());
  // Without this Windows lets a second program bind a port that is already taken.
  const BOOL on = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  if (bind(s, target.get(), target.length) != 0) {
    return base::fail(netError("listen", address, detail::lastFailure("bind")));
  }
  if (::listen(s, SOMAXCONN) != 0) return base::fail(netError("listen", address, detail::lastFailure("listen")));
  // Accepts are overlapped AcceptEx calls rather than accept() woken by FD_ACCEPT: Wine does not
  // re-arm FD_ACCEPT after an accept() that found nothing, and a connection that arrives just
  // then would wait unnoticed for good.
  GUID acceptExId = WSAID_ACCEPTEX;
  DWORD returned = 0;
  if (WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &acceptExId, sizeof acceptExId, &(*socket)->acceptEx,
               sizeof((*socket)->acceptEx), &returned, nullptr, nullptr) != 0) {
    return base::fail(netError("listen", address, detail::lastFailure("listen")));
  }
  (*socket)->family = target.storage.ss_family;
  (*socket)->local = detail::localEndpoint(s);
  (*socket)->port = detail::localPortOf(s);
  return std::make_unique<TcpListener>(std::move(*socket));
}

TcpListener::TcpListener(std::unique_ptr<detail::Socket> socket) : socket_(std::move(socket)) {}
TcpListener::~TcpListener() = default;

std::uint16_t TcpListener::port() const { return socket_->port; }
std::string TcpListener::address() const { return socket_->local; }

base::Result<std::unique_ptr<TcpConn>> TcpListener::accept() {
  detail::Socket& listener = *socket_;
  for (;;) {
    const SOCKET s = detail::newSocket(listener.family);
    if (s == INVALID_SOCKET) return base::fail(netError("accept", listener.local, detail::lastFailure("socket")));
    auto socket = detail::ownSocket(s, "accept", listener.local);
    if (!socket) return base::fail(socket.error());

    // AcceptEx writes both addresses here; each needs 16 bytes more than the largest address.
    constexpr DWORD kAddressRoom = sizeof(sockaddr_storage) + 16;
    char addresses[2 * kAddressRoom];
    OVERLAPPED overlapped{};
    overlapped.hEvent = listener.readEvent.get();
    ResetEvent(overlapped.hEvent);
    DWORD bytes = 0;
    int code = 0;
    {
      std::lock_guard lock(listener.mu);
      if (listener.closed) return base::fail(closedError("accept", listener.local));
      if (!listener.acceptEx(listener.s, s, addresses, 0, kAddressRoom, kAddressRoom, &bytes, &overlapped)) {
        code = WSAGetLastError();
      }
    }
    if (code == WSA_IO_PENDING) {
      const HANDLE waits[2] = {overlapped.hEvent, listener.closedEvent.get()};
      // close() closes the listening socket first, which ends the pending accept; until it has
      // ended, the system may still write to `addresses` and `overlapped`.
      if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
        WaitForSingleObject(overlapped.hEvent, INFINITE);
      }
      std::lock_guard lock(listener.mu);
      if (listener.closed) return base::fail(closedError("accept", listener.local));
      DWORD flags = 0;
      code = WSAGetOverlappedResult(listener.s, &overlapped, &bytes, FALSE, &flags) ? 0 : WSAGetLastError();
    }
    if (code == 0) {
      std::lock_guard lock(listener.mu);
      if (listener.closed) return base::fail(closedError("accept", listener.local));
      // Gives the new socket the listener's properties, getsockname and getpeername among them.
      setsockopt(s, SOL_SOCKET, SO_UPDATE_ACCEPT_CONTEXT, reinterpret_cast<const char*>(&listener.s),
                 sizeof listener.s);
      return detail::connectionOn(std::move(*socket));
    }
    if (listener.closed) return base::fail(closedError("accept", listener.local));
    // A client that gave up before its connection was taken ends only that attempt.
    if (code == WSAECONNRESET || code == WSAECONNABORTED || code == ERROR_NETNAME_DELETED) continue;
    return base::fail(netError("accept", listener.local, detail::failureOf(code)));
  }
}

void TcpListener::close() {
  std::lock_guard lock(socket_->mu);
  if (socket_->closed.exchange(true)) return;
  closesocket(socket_->s);
  socket_->s = INVALID_SOCKET;
  SetEvent(socket_->closedEvent.get());
}

std::optional<std::size_t> descriptorLimit() { return std::nullopt; }

}  // namespace sys
