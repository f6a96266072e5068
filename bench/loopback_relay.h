// What the loopback relays of the network benchmarks (delay_proxy, chaos_proxy) share: a listener
// on a free port of 127.0.0.1 that says its port, and the connection to the upstream port of each
// client it accepts. POSIX only, like the relays.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace bench {

// Listens on a free loopback port and prints "porta N" for the scripts; -1 (reported as `name`'s
// error) when it cannot.
inline int listenOnLoopback(const char* name) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listener, 256) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror(name);
    close(listener);
    return -1;
  }
  std::printf("porta %d\n", ntohs(address.sin_port));
  std::fflush(stdout);
  return listener;
}

// A connection to the upstream port, both ends without Nagle's delay, or -1 with the client
// closed when the upstream cannot be reached.
inline int connectUpstream(int client, std::uint16_t port) {
  const int upstream = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(upstream);
    close(client);
    return -1;
  }
  for (const int fd : {client, upstream}) {
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  }
  return upstream;
}

}  // namespace bench
