// How much a game forwarder costs over loopback: 1 GiB pushed to a sink and small-message round
// trips to an echo service, each straight, through a forwarder whose dial connects directly to
// the service, and through socat doing the same relay, all in one run. The windows build runs
// under Wine without socat (bench/forward_bench_wine.sh): there both ends and the forwarder are
// Wine's sockets, as where players run it.
//
//   forward_bench [--mib N] [--rounds N] [--trips N] [--socat PATH, "" for none]
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/format.h"
#include "bench_support.h"
#include "network/forward.h"
#include "support/tcp_services.h"
#include "sys/net.h"
#include "sys/process.h"

namespace {

using namespace std::chrono_literals;
using bench::Clock;
using bench::must;

constexpr std::size_t kChunk = 256 * 1024;
constexpr std::size_t kMessage = 64;

std::unique_ptr<sys::TcpConn> connect(const std::string& address) {
  auto [ctx, cancel] = base::withTimeout(base::Context::background(), 10s);
  auto conn = sys::dialTcp(ctx, address);
  cancel();
  return must(std::move(conn), "dial " + address);
}

// Reads until the end of the stream, then answers with one byte so the sender knows it all came.
void sink(sys::TcpConn& conn) {
  std::vector<char> buffer(kChunk);
  for (;;) {
    auto got = conn.read(buffer);
    if (!got) return;
    if (*got == 0) break;
  }
  if (!conn.writeAll("k")) conn.closeWrite();
}

// Seconds to push `bytes` to the sink at `address` and hear that they all arrived.
double transfer(const std::string& address, std::size_t bytes) {
  auto conn = connect(address);
  const std::string chunk(kChunk, 'x');
  const auto start = Clock::now();
  for (std::size_t sent = 0; sent < bytes; sent += chunk.size()) {
    if (auto err = conn->writeAll(std::string_view(chunk).substr(0, std::min(chunk.size(), bytes - sent)))) {
      throw std::runtime_error(err.message());
    }
  }
  if (auto err = conn->closeWrite()) throw std::runtime_error(err.message());
  std::array<char, 8> ack;
  auto got = conn->read(ack);
  if (!got || *got != 1) throw std::runtime_error("the sink did not confirm the transfer");
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Median microseconds of a small message's round trip to the echo service at `address`.
double roundTrip(const std::string& address, int trips) {
  auto conn = connect(address);
  const std::string message(kMessage, 'm');
  std::array<char, kMessage> back;
  std::vector<double> micros;
  for (int i = -trips / 10; i < trips; ++i) {  // the first tenth warms up
    const auto start = Clock::now();
    if (auto err = conn->writeAll(message)) throw std::runtime_error(err.message());
    for (std::size_t have = 0; have < kMessage;) {
      auto got = conn->read(std::span(back).subspan(have));
      if (!got || *got == 0) throw std::runtime_error("the echo service ended early");
      have += *got;
    }
    if (i >= 0) micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return bench::median(std::move(micros));
}

// socat relaying a port of its own to `target`, one process per connection as it is usually run.
class Socat {
 public:
  Socat(const std::string& exe, const std::string& target) {
    const auto port = must(sys::TcpListener::listen("127.0.0.1", 0), "listen")->port();  // released again
    address_ = base::Sprintf("127.0.0.1:%d", port);
    process_ = must(sys::Process::start(
                        {.exe = exe,
                         .args = {base::Sprintf("TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr,fork", port), "TCP:" + target},
                         .workDir = {},
                         .extraEnv = {},
                         .removedEnv = {},
                         .pipeStdin = false,
                         .pipeStdout = false,
                         .hideWindow = false}),
                    "start socat");
    for (auto until = Clock::now() + 10s; Clock::now() < until; std::this_thread::sleep_for(20ms)) {
      auto [ctx, cancel] = base::withTimeout(base::Context::background(), 1s);
      auto probe = sys::dialTcp(ctx, address_);
      cancel();
      if (probe) return;  // socat forks a relay for the probe, which ends with it
    }
    throw std::runtime_error("socat did not start listening");
  }
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  std::unique_ptr<sys::Process> process_;  // killed when dropped
};

struct Path {
  std::string name;
  std::string sinkAddress;
  std::string echoAddress;
  std::vector<double> seconds;  // one per round
  double medianMicros = 0;
  double medianSeconds() const { return bench::median(seconds); }
};

int run(int argc, char** argv) {
  std::string mibFlag = "1024", roundsFlag = "5", tripsFlag = "5000", socatExe = FORWARD_BENCH_SOCAT;
  bench::parseFlags(argc, argv,
                    {{"--mib", &mibFlag}, {"--rounds", &roundsFlag}, {"--trips", &tripsFlag}, {"--socat", &socatExe}});
  const std::size_t mib = std::stoul(mibFlag);
  const int rounds = std::stoi(roundsFlag);
  const int trips = std::stoi(tripsFlag);

  const auto sinkService = must(support::TcpService::start(sink), "sink");
  const auto echoService = must(support::TcpService::echo(), "echo");
  // The forwarder as the game meets it, with the network replaced by a direct loopback dial.
  launcher::forwarders fw;
  const launcher::DialFunc dial = [](const base::Context& ctx, std::string_view, std::string_view address) {
    return sys::dialTcp(ctx, address);
  };
  std::vector<std::string> forwarded;
  for (const std::string& target : {sinkService->address(), echoService->address()}) {
    auto listener = must(sys::TcpListener::listen("127.0.0.1", 0), "listen");
    forwarded.push_back(listener->address());
    fw.start(dial, std::move(listener), target, {});
  }
  std::vector<Path> paths = {{"direct", sinkService->address(), echoService->address(), {}, 0},
                             {"forwarder", forwarded[0], forwarded[1], {}, 0}};
  std::optional<Socat> socatSink, socatEcho;
  if (!socatExe.empty()) {
    socatSink.emplace(socatExe, sinkService->address());
    socatEcho.emplace(socatExe, echoService->address());
    paths.push_back({"socat", socatSink->address(), socatEcho->address(), {}, 0});
  }
  const std::size_t bytes = mib << 20;
  for (int round = 0; round < rounds; ++round) {  // interleaved, so a slow moment hits all alike
    for (Path& path : paths) path.seconds.push_back(transfer(path.sinkAddress, bytes));
  }
  for (Path& path : paths) path.medianMicros = roundTrip(path.echoAddress, trips);
  fw.close();

  const Path& direct = paths[0];
  std::printf("%zu MiB over loopback, median of %d rounds; %zu-byte round trips, median of %d\n", mib, rounds, kMessage,
              trips);
  std::printf("%-10s %10s %10s %12s %14s\n", "path", "MiB/s", "of direct", "round trip", "added");
  for (const Path& path : paths) {
    const double rate = static_cast<double>(mib) / path.medianSeconds();
    std::printf("%-10s %10.0f %10.2f %9.1f us %11.1f us\n", path.name.c_str(), rate,
                direct.medianSeconds() / path.medianSeconds(), path.medianMicros,
                path.medianMicros - direct.medianMicros);
  }
  if (paths.size() > 2) {
    std::printf("forwarder throughput / socat throughput: %.2f\n", paths[2].medianSeconds() / paths[1].medianSeconds());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return bench::runMain("forward_bench", run, argc, argv); }
