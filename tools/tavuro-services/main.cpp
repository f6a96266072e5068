// tavuro-services: stand-in game services for the demo. `tavuro-services PORT...` listens on
// 127.0.0.1 at every port given and echoes each connection, sending back everything it reads
// until the client ends its side, then ending its own.
//
// Once every port listens it prints "ouvindo 127.0.0.1:PORT" for each, so a script knows it is
// ready; after that one line per connection that ended. It runs until it is killed (Ctrl-C, or
// a signal from the script that started it): it does not read its standard input, so it can run
// in the background of a shell script, whose background jobs read an empty one.
//
// Exit status 2 for a bad command line, 1 when a port cannot be listened on.
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/format.h"
#include "sys/net.h"

namespace {

void say(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

void echo(std::unique_ptr<sys::TcpConn> conn) {
  std::int64_t bytes = 0;
  std::array<char, 16384> buffer;
  for (;;) {
    auto got = conn->read(buffer);
    if (!got || *got == 0) break;
    if (conn->writeAll(std::string_view(buffer.data(), *got))) return;
    bytes += static_cast<std::int64_t>(*got);
  }
  (void)conn->closeWrite();
  say(base::Sprintf("%s: eco de %d bytes para %s\n", conn->localAddress(), bytes, conn->remoteAddress()));
}

void acceptLoop(sys::TcpListener& listener) {
  for (;;) {
    auto accepted = listener.accept();
    if (!accepted) {
      say(base::Sprintf("%s: %v\n", listener.address(), accepted.error()));
      return;
    }
    std::thread(echo, std::move(*accepted)).detach();
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint16_t> ports;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::uint16_t port = 0;
    const auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), port);
    if (ec != std::errc() || end != arg.data() + arg.size() || port == 0) {
      std::fprintf(stderr, "porta inválida: %s\nuso: tavuro-services PORTA...\n", argv[i]);
      return 2;
    }
    ports.push_back(port);
  }
  if (ports.empty()) {
    std::fputs("uso: tavuro-services PORTA...\n", stderr);
    return 2;
  }

  std::vector<std::unique_ptr<sys::TcpListener>> listeners;
  for (std::uint16_t port : ports) {
    auto listener = sys::TcpListener::listen("127.0.0.1", port);
    if (!listener) {
      std::fprintf(stderr, "%s\n", listener.error().message().c_str());
      return 1;
    }
    listeners.push_back(std::move(*listener));
  }
  std::vector<std::thread> loops;
  for (auto& listener : listeners) {
    say(base::Sprintf("ouvindo %s\n", listener->address()));
    loops.emplace_back(acceptLoop, std::ref(*listener));
  }
  // Nothing closes the listeners: the process lives until it is killed.
  for (auto& loop : loops) loop.join();
  return 1;
}
