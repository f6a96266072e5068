// What the two socket sources share: address parsing and printing, and the error texts, so that
// both platforms answer with the same words.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "sys/net.h"

namespace sys::detail {

#ifdef _WIN32
using NativeSocket = SOCKET;
#else
using NativeSocket = int;
#endif

struct HostPort {
  std::string host;
  std::uint16_t port = 0;
};

// "127.0.0.1:80", "[::1]:80", "localhost:80" -> host and port.
base::Result<HostPort> splitHostPort(std::string_view address);
// The inverse; IPv6 hosts get their brackets.
std::string joinHostPort(std::string_view host, std::uint16_t port);

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// The addresses of host, numeric or "localhost"; `passive` asks for the wildcard when host is
// empty. A listener takes the first, a dial tries them in order.
base::Result<std::vector<SocketAddress>> resolve(const HostPort& target, bool passive);

// "ip:port" of the socket's own end or of its peer; empty when the system does not know.
std::string localEndpoint(NativeSocket socket);
std::string remoteEndpoint(NativeSocket socket);
std::uint16_t localPortOf(NativeSocket socket);

// Failures the platforms report with their own codes, named once for both.
enum class NetFault {
  Refused,
  AddressInUse,
  AddressNotAvailable,
  Reset,
  Aborted,
  BrokenPipe,
  TimedOut,
  NetworkUnreachable,
  HostUnreachable,
  AccessDenied,
};

struct SysFailure {
  std::string text;
  base::ErrorKind kind = base::ErrorKind::None;
};
SysFailure describe(NetFault fault);

// "<op> tcp <address>: <text>", carrying the failure's kind.
base::Error netError(std::string_view op, std::string_view address, const SysFailure& failure);
// The error of an operation on a connection or listener that our side has closed.
base::Error closedError(std::string_view op, std::string_view address);
// The error of a write that the peer took nothing of within the connection's write timeout.
base::Error writeTimeoutError(std::string_view address);
// The error of a dial ended by its context: "i/o timeout" on a deadline, otherwise
// "operation was canceled"; both wrap the context's error.
base::Error dialEndedError(std::string_view address, const base::Error& contextError);

// Starts the platform's socket library once; false when it cannot be used.
bool networkingReady();
// One connection attempt to one resolved address; the error text is complete.
base::Result<std::unique_ptr<TcpConn>> dialOne(const base::Context& ctx, const SocketAddress& target,
                                               std::string_view address);

// "L->R", the way read and write errors name a connection.
std::string connectionName(std::string_view local, std::string_view remote);

}  // namespace sys::detail
