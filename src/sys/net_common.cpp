#include "sys/net_internal.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include <charconv>
#include <cstring>
#include <thread>

#include "base/format.h"

namespace sys::detail {

base::Result<HostPort> splitHostPort(std::string_view address) {
  const auto bad = [&](std::string_view why) { return base::fail(base::Errorf("address %s: %s", address, why)); };
  std::string_view host;
  std::string_view rest;
  if (address.starts_with('[')) {
    const auto close = address.find(']');
    if (close == std::string_view::npos) return bad("missing ']' in address");
    host = address.substr(1, close - 1);
    rest = address.substr(close + 1);
    if (!rest.starts_with(':')) return bad("missing port in address");
    rest.remove_prefix(1);
  } else {
    const auto colon = address.rfind(':');
    if (colon == std::string_view::npos) return bad("missing port in address");
    host = address.substr(0, colon);
    if (host.find(':') != std::string_view::npos) return bad("too many colons in address");
    rest = address.substr(colon + 1);
  }
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), port);
  if (rest.empty() || ec != std::errc() || end != rest.data() + rest.size() || port > 65535) {
    return bad("invalid port");
  }
  return HostPort{std::string(host), static_cast<std::uint16_t>(port)};
}

std::string joinHostPort(std::string_view host, std::uint16_t port) {
  if (host.find(':') != std::string_view::npos) return base::Sprintf("[%s]:%d", host, port);
  return base::Sprintf("%s:%d", host, port);
}

base::Result<std::vector<SocketAddress>> resolve(const HostPort& target, bool passive) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  const std::string service = std::to_string(target.port);
  addrinfo* found = nullptr;
  // A null node means the wildcard address with AI_PASSIVE and loopback without it, so an empty
  // host listens on all interfaces but dials this machine.
  const char* node = target.host.empty() ? nullptr : target.host.c_str();
  if (getaddrinfo(node, service.c_str(), &hints, &found) != 0 || found == nullptr) {
    return base::fail(base::Errorf("lookup %s: no such host", target.host));
  }
  std::vector<SocketAddress> addresses;
  for (const addrinfo* info = found; info != nullptr; info = info->ai_next) {
    // An address too long for the storage would overflow the copy below. If that skips all of
    // them, the check after the loop reports a failure, so a successful result is never empty;
    // dialTcp and listen rely on this.
    if (info->ai_addrlen > sizeof(sockaddr_storage)) continue;
    SocketAddress address;
    std::memcpy(&address.storage, info->ai_addr, info->ai_addrlen);
    address.length = static_cast<socklen_t>(info->ai_addrlen);
    addresses.push_back(address);
  }
  freeaddrinfo(found);
  if (addresses.empty()) return base::fail(base::Errorf("lookup %s: no such host", target.host));
  return addresses;
}

namespace {

// Gives an empty string for a family other than IPv4 and IPv6, or when the conversion fails.
std::string endpointText(const sockaddr_storage& storage) {
  char text[INET6_ADDRSTRLEN] = {};
  if (storage.ss_family == AF_INET) {
    sockaddr_in address;
    std::memcpy(&address, &storage, sizeof address);
    if (!inet_ntop(AF_INET, &address.sin_addr, text, sizeof text)) return {};
    return joinHostPort(text, ntohs(address.sin_port));
  }
  if (storage.ss_family == AF_INET6) {
    sockaddr_in6 address;
    std::memcpy(&address, &storage, sizeof address);
    if (!inet_ntop(AF_INET6, &address.sin6_addr, text, sizeof text)) return {};
    return joinHostPort(text, ntohs(address.sin6_port));
  }
  return {};
}

template <class Query>
std::string endpointOf(NativeSocket socket, Query query) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (query(socket, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return {};
  return endpointText(storage);
}

}  // namespace

std::string localEndpoint(NativeSocket socket) { return endpointOf(socket, ::getsockname); }
std::string remoteEndpoint(NativeSocket socket) { return endpointOf(socket, ::getpeername); }

// Returns 0 when the port cannot be read. ntohs is needed because the system stores ports in
// network byte order.
std::uint16_t localPortOf(NativeSocket socket) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return 0;
  if (storage.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
  if (storage.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
  return 0;
}

SysFailure describe(NetFault fault) {
  using base::ErrorKind;
  switch (fault) {
    case NetFault::Refused:
      return {"connection refused", ErrorKind::ConnectionRefused};
    case NetFault::AddressInUse:
      return {"address already in use", ErrorKind::AddressInUse};
    case NetFault::AddressNotAvailable:
      return {"cannot assign requested address", ErrorKind::None};
    case NetFault::Reset:
      return {"connection reset by peer", ErrorKind::None};
    case NetFault::Aborted:
      return {"software caused connection abort", ErrorKind::None};
    case NetFault::BrokenPipe:
      return {"broken pipe", ErrorKind::None};
    case NetFault::TimedOut:
      return {"connection timed out", ErrorKind::Timeout};
    case NetFault::NetworkUnreachable:
      return {"network is unreachable", ErrorKind::None};
    case NetFault::HostUnreachable:
      return {"no route to host", ErrorKind::None};
    case NetFault::AccessDenied:
      return {"permission denied", ErrorKind::None};
  }
  return {"unknown network error", ErrorKind::None};
}

base::Error netError(std::string_view op, std::string_view address, const SysFailure& failure) {
  return base::Error(base::Sprintf("%s tcp %s: %s", op, address, failure.text), {}, failure.kind);
}

base::Error closedError(std::string_view op, std::string_view address) {
  return netError(op, address, {"use of closed network connection", base::ErrorKind::Closed});
}

base::Error writeTimeoutError(std::string_view address) {
  return netError("write", address, {"i/o timeout", base::ErrorKind::Timeout});
}

base::Error dialEndedError(std::string_view address, const base::Error& contextError) {
  if (base::errors::is(contextError, base::ErrorKind::DeadlineExceeded)) {
    return base::Error(base::Sprintf("dial tcp %s: i/o timeout", address), contextError, base::ErrorKind::Timeout);
  }
  // No kind is set here, so a caller recognises a cancellation through the wrapped context error.
  return base::Error(base::Sprintf("dial tcp %s: operation was canceled", address), contextError);
}

std::string connectionName(std::string_view local, std::string_view remote) {
  return base::Sprintf("%s->%s", local, remote);
}

}  // namespace sys::detail

namespace sys {

// The context is checked before any lookup, so a dial that is already cancelled costs no system
// call.
base::Result<std::unique_ptr<TcpConn>> dialTcp(const base::Context& ctx, std::string_view address) {
  if (const auto err = ctx.err()) return base::fail(detail::dialEndedError(address, err));
  if (!detail::networkingReady()) return base::fail(base::Errorf("dial tcp %s: sockets unavailable", address));
  auto target = detail::splitHostPort(address);
  if (!target) return base::fail(base::Errorf("dial tcp %s: %w", address, target.error()));
  auto addresses = detail::resolve(*target, false);
  if (!addresses) return base::fail(base::Errorf("dial tcp %s: %w", address, addresses.error()));
  // Like Go, the first failure is the one worth reporting ("localhost" may try ::1 first).
  base::Error first;
  for (const auto& candidate : *addresses) {
    auto conn = detail::dialOne(ctx, candidate, address);
    // Once the context has ended, the remaining candidates would end the same way, so this
    // attempt's error is returned even if an earlier one was kept.
    if (conn || ctx.err()) return conn;
    if (!first) first = conn.error();
  }
  // first is set by now: the list had at least one address, and each pass that reaches the next
  // candidate has failed.
  return base::fail(first);
}

}  // namespace sys

namespace sys {

base::Result<std::unique_ptr<TcpConn>> acceptNext(TcpListener& listener,
                                                  const std::function<void(const base::Error&)>& onFailure,
                                                  std::chrono::milliseconds pause) {
  for (bool reported = false;; std::this_thread::sleep_for(pause)) {
    auto accepted = listener.accept();
    if (accepted || base::errors::is(accepted.error(), base::ErrorKind::Closed)) return accepted;
    if (!reported) onFailure(accepted.error());
    reported = true;
  }
}

}  // namespace sys
