// Kelvaran de teste: a stand-in for the game, for the tests and the demo. The launcher starts it
// as Kelvaran.exe, without arguments, in its own folder; like the real game with its patch
// component it follows lintwax.json to the local ports the launcher opened.
//
// It reads the lintwax.json beside its executable, or the file named by TAVURO_GAME_LINTWAX.
// Every distinct local port of the file (the UrlRewrites values and the PortRewrites entries
// whose ToAddr is 127.0.0.1 or localhost; other targets are not the launcher's and are left
// alone) gets one connection: it sends "kelvaran <port>\n", ends its sending side, reads until
// the other end closes and expects its line back exactly (the stand-in services echo). Each
// connection has 10 s.
//
// It prints one line per port, "porta 127.0.0.1:N ok" or "porta 127.0.0.1:N falhou: REASON",
// and a last line with the count; the same report goes to the file named by TAVURO_GAME_REPORT
// when that variable is set.
//
// Exit status: 0 when every connection worked and there was at least one, 1 otherwise, 2 when
// lintwax.json is missing or unreadable. TAVURO_GAME_HOLD (a duration such as "2s") makes it wait
// that long before it exits, as a game being played would; a value that does not parse is
// ignored.
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "base/context.h"
#include "base/duration.h"
#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "network/forward.h"
#include "publication/config.h"
#include "sys/net.h"
#include "sys/process.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kConnectionLimit = 10s;
// An echo never needs more; a peer that keeps talking is wrong anyway.
constexpr std::size_t kMaxAnswer = 64 * 1024;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

base::Result<std::string> lintwaxPath() {
  if (std::string path = env("TAVURO_GAME_LINTWAX"); !path.empty()) return path;
  auto self = sys::executablePath();
  if (!self) return base::fail(self.error());
  const auto dir = base::fsPath(*self).parent_path();
  return base::pathText(dir / "lintwax.json");
}

base::Result<launcher::Lintwax> readLintwax(const std::string& path) {
  auto text = base::readFile(path);
  if (!text) return base::fail(text.error());
  launcher::Lintwax lintwax;
  if (base::Error err = base::json::decode(*text, lintwax)) return base::fail(base::Errorf("%s: %w", path, err));
  return lintwax;
}

// The ports on this machine that the file sends the game to.
std::set<int> localPorts(const launcher::Lintwax& lintwax) {
  std::set<int> ports;
  for (const std::string& target : launcher::Targets(lintwax.UrlRewrites, lintwax.PortRewrites)) {
    const std::string_view host = std::string_view(target).substr(0, target.rfind(':'));
    if (host == "127.0.0.1" || host == "localhost") ports.insert(launcher::targetPort(target));
  }
  return ports;
}

// One connection: the probe out, its echo back. Empty on success, else what went wrong.
std::string probe(int port) {
  const std::string address = base::Sprintf("127.0.0.1:%d", port);
  const std::string line = base::Sprintf("kelvaran %d\n", port);
  auto [ctx, cancel] = base::withTimeout(base::Context::background(), kConnectionLimit);
  auto conn = sys::dialTcp(ctx, address);
  if (!conn) return base::errorText(conn.error());
  // Reads do not take a context; closing the connection at the limit ends a stalled one.
  auto stop = ctx.onCancel([&c = **conn] { c.close(); });
  if (base::Error err = (*conn)->writeAll(line)) return base::errorText(err);
  if (base::Error err = (*conn)->closeWrite()) return base::errorText(err);
  std::string answer;
  std::array<char, 4096> buffer;
  while (answer.size() <= kMaxAnswer) {
    auto got = (*conn)->read(buffer);
    if (!got) {
      if (ctx.isDone()) return base::Sprintf("sem resposta completa em %s", base::formatDuration(kConnectionLimit));
      return base::errorText(got.error());
    }
    if (*got == 0) break;
    answer.append(buffer.data(), *got);
  }
  if (answer != line) return base::Sprintf("resposta %q, esperava %q", answer.substr(0, 200), line);
  return "";
}

int finish(const std::string& report, int status) {
  std::fputs(report.c_str(), stdout);
  std::fflush(stdout);
  if (std::string path = env("TAVURO_GAME_REPORT"); !path.empty()) {
    if (base::Error err = base::writeFile(path, report, base::kPublicFile)) {
      std::fprintf(stderr, "relatório: %s\n", err.message().c_str());
    }
  }
  if (auto hold = base::parseDuration(env("TAVURO_GAME_HOLD"))) std::this_thread::sleep_for(*hold);
  return status;
}

}  // namespace

int main() {
  auto path = lintwaxPath();
  if (!path) return finish(base::Sprintf("lintwax.json: %v\n", path.error()), 2);
  auto lintwax = readLintwax(*path);
  if (!lintwax) return finish(base::Sprintf("lintwax.json: %v\n", lintwax.error()), 2);

  const std::set<int> ports = localPorts(*lintwax);
  std::string report;
  int good = 0;
  for (int port : ports) {
    const std::string problem = probe(port);
    if (problem.empty()) {
      ++good;
      report += base::Sprintf("porta 127.0.0.1:%d ok\n", port);
    } else {
      report += base::Sprintf("porta 127.0.0.1:%d falhou: %s\n", port, problem);
    }
  }
  const bool success = !ports.empty() && good == static_cast<int>(ports.size());
  if (ports.empty()) {
    report += base::Sprintf("nenhuma porta local em %s\n", *path);
  } else {
    report += base::Sprintf("%d de %d porta(s) ok\n", good, static_cast<int>(ports.size()));
  }
  return finish(report, success ? 0 : 1);
}
