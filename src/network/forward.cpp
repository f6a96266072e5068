#include "network/forward.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>

#include "base/context.h"
#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "base/url.h"
#include "sys/files.h"

namespace launcher {
namespace {

using namespace std::chrono_literals;

constexpr char kLoopback[] = "127.0.0.1";
// A game connection waits this long for its tailnet connection, whatever the engine is doing.
constexpr auto kDialLimit = 15s;
constexpr auto kLocalServerLimit = 1500ms;
// Large enough that a bulk transfer is not dominated by system calls and thread switches (measured
// with bench/forward_bench: 64 KiB gave half the throughput of 1 MiB); 2 MiB per game connection.
constexpr std::size_t kCopyBuffer = 1024 * 1024;

template <class... Args>
void logLine(const base::LogFunc& logf, std::string_view format, const Args&... args) {
  if (logf) logf(base::Sprintf(format, args...));
}

std::string portRewriteTarget(const PortRewrite& rewrite) {
  return base::joinHostPort(rewrite.ToAddr, std::to_string(rewrite.ToPort));
}

base::Result<std::string> hostPortOf(const base::Url& url, std::string_view text) {
  const std::string host = url.hostname();
  if (host.empty()) return base::fail(base::Errorf("URL sem servidor: %q", text));
  std::string port = url.port();
  if (port.empty()) {
    if (url.scheme == "http") {
      port = "80";
    } else if (url.scheme == "https") {
      port = "443";
    } else {
      return base::fail(base::Errorf("URL sem porta: %q", text));
    }
  }
  return base::joinHostPort(host, port);
}

// The URL pointed at its local port, or the value as it is when it has none.
std::string localUrl(const std::string& value, const std::map<std::string, int>& local) {
  auto url = base::parseUrl(value);
  if (!url) return value;
  auto target = hostPortOf(*url, value);
  if (!target) return value;
  const auto found = local.find(*target);
  if (found == local.end() || found->second <= 0) return value;
  url->host = base::Sprintf("%s:%d", kLoopback, found->second);
  return url->toString();
}

// Copies until the source ends or fails, then lets the destination see the end of the stream
// while the other direction keeps flowing.
void copyStream(sys::TcpConn& from, sys::TcpConn& to) {
  std::vector<char> buffer(kCopyBuffer);
  for (;;) {
    auto got = from.read(buffer);
    if (!got || *got == 0) break;
    if (to.writeAll(std::string_view(buffer.data(), *got))) break;
  }
  to.closeWrite();
}

// One game connection, on a task of its own that owns everything it touches.
void carry(DialFunc dial, std::shared_ptr<sys::TcpConn> game, std::string local, std::string target,
           base::LogFunc logf) {
  // Not bound to the engine: a connection the game opened is not cut by a retry or a quit.
  auto [ctx, cancel] = base::withTimeout(base::Context::background(), kDialLimit);
  auto dialed = dial(ctx, "tcp", target);
  cancel();
  if (!dialed) {
    logLine(logf, "dial %s: %v", target, dialed.error());
    game->close();
    return;
  }
  std::unique_ptr<sys::TcpConn> server = std::move(*dialed);
  std::thread upstream([&] { copyStream(*game, *server); });
  copyStream(*server, *game);
  upstream.join();
  logLine(logf, "conexão %s -> %s encerrada", local, target);
  server->close();
  game->close();
}

}  // namespace

std::vector<std::string> Targets(const std::map<std::string, std::string>& urlRewrites,
                                 const std::vector<PortRewrite>& portRewrites) {
  std::vector<std::string> targets;
  for (const auto& rewrite : portRewrites) targets.push_back(portRewriteTarget(rewrite));
  for (const auto& [key, value] : urlRewrites) {
    if (auto target = urlHostPort(value)) targets.push_back(std::move(*target));
  }
  std::ranges::sort(targets);
  targets.erase(std::ranges::unique(targets).begin(), targets.end());
  return targets;
}

base::Result<std::string> urlHostPort(std::string_view url) {
  auto parsed = base::parseUrl(url);
  if (!parsed) return base::fail(parsed.error());
  return hostPortOf(*parsed, url);
}

int targetPort(std::string_view target) {
  const std::size_t colon = target.rfind(':');
  const std::string_view digits = colon == std::string_view::npos ? target : target.substr(colon + 1);
  int port = 0;
  const auto [end, code] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (code != std::errc() || end != digits.data() + digits.size()) return 0;
  return port;
}

int LocalPort(int offset, int port) {
  const std::int64_t local = std::int64_t{offset} + port + (port < 1024 ? 18000 : 0);
  // Held at the ends of int: an offset near them still reads as out of range instead of wrapping.
  return static_cast<int>(
      std::clamp<std::int64_t>(local, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

forwarders::~forwarders() { close(); }

void forwarders::start(DialFunc dial, std::unique_ptr<sys::TcpListener> listener, std::string target,
                       base::LogFunc logf) {
  std::shared_ptr<sys::TcpListener> ln = std::move(listener);
  lns_.push_back(ln);
  loops_.emplace_back([dial = std::move(dial), ln, target = std::move(target), logf = std::move(logf)] {
    serve(dial, *ln, target, logf);
  });
}

void forwarders::close() {
  std::call_once(closed_, [this] {
    for (const auto& ln : lns_) ln->close();
    for (auto& loop : loops_) loop.join();
  });
}

base::Result<std::unique_ptr<forwarders>> startForwarders(const DialFunc& dial,
                                                          const std::map<std::string, std::string>& urlRewrites,
                                                          const std::vector<PortRewrite>& portRewrites, int offset,
                                                          const base::LogFunc& logf) {
  // On every failure below, dropping `fw` closes what was opened so far and ends its loops.
  auto fw = std::make_unique<forwarders>();
  std::map<int, std::string> servedBy;
  for (const std::string& target : Targets(urlRewrites, portRewrites)) {
    const int port = LocalPort(offset, targetPort(target));
    // The listener takes a 16-bit port; a wrapped number would serve the wrong one.
    if (port < 1 || port > 65535)
      return base::fail(base::Errorf("porta local %d fora do intervalo para %s", port, target));
    if (const auto earlier = servedBy.find(port); earlier != servedBy.end()) {
      return base::fail(base::Errorf("porta local %d serviria %s e %s", port, earlier->second, target));
    }
    servedBy.emplace(port, target);

    auto listener = sys::TcpListener::listen(kLoopback, static_cast<std::uint16_t>(port));
    if (!listener) {
      if (!localServerAnswers(port)) {
        return base::fail(base::Errorf("127.0.0.1:%d ocupada por outro programa? %v", port, listener.error()));
      }
      fw->local[target] = port;
      logLine(logf, "127.0.0.1:%d já atendido por um servidor local (modo host); sem encaminhador para %s", port,
              target);
      continue;
    }
    fw->local[target] = port;
    logLine(logf, "encaminhando 127.0.0.1:%d -> %s", port, target);
    fw->start(dial, std::move(*listener), target, logf);
  }
  return fw;
}

bool localServerAnswers(int port) {
  auto [ctx, cancel] = base::withTimeout(base::Context::background(), kLocalServerLimit);
  auto conn = sys::dialTcp(ctx, base::Sprintf("%s:%d", kLoopback, port));
  cancel();
  if (!conn) return false;
  (*conn)->close();
  return true;
}

void serve(const DialFunc& dial, sys::TcpListener& listener, const std::string& target, const base::LogFunc& logf) {
  const std::string local = listener.address();
  for (;;) {
    // A failure that passes (out of file handles) is logged once and waited out: the game's
    // next connection must still find its forwarder.
    auto accepted = sys::acceptNext(
        listener, [&](const base::Error& err) { logLine(logf, "listener %s: %v; tentando de novo", target, err); });
    if (!accepted) {
      logLine(logf, "listener %s: %v", target, accepted.error());
      return;
    }
    logLine(logf, "conexão do jogo em %s -> %s", local, target);
    std::shared_ptr<sys::TcpConn> game = std::move(*accepted);
    std::thread(carry, dial, std::move(game), local, target, logf).detach();
  }
}

Lintwax LocalLintwax(const std::map<std::string, std::string>& urlRewrites,
                     const std::vector<PortRewrite>& portRewrites, const std::map<std::string, int>& local) {
  Lintwax out;
  for (const auto& [key, value] : urlRewrites) out.UrlRewrites.emplace(key, localUrl(value, local));
  for (const auto& rewrite : portRewrites) {
    const auto found = local.find(portRewriteTarget(rewrite));
    out.PortRewrites.push_back(
        {.FromPort = rewrite.FromPort, .ToPort = found == local.end() ? 0 : found->second, .ToAddr = kLoopback});
  }
  return out;
}

base::Error writeLocalLintwax(std::string_view path, const std::map<std::string, std::string>& urlRewrites,
                              const std::vector<PortRewrite>& portRewrites, const std::map<std::string, int>& local) {
  const std::string text = base::json::encode(LocalLintwax(urlRewrites, portRewrites, local), {.indent = true}) + "\n";
  return sys::replaceFile(path, text, base::kPublicFile);
}

}  // namespace launcher
