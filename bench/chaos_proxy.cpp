// chaos_proxy: a bad link on loopback for the file step's fault benchmark. It relays every
// connection it accepts to one upstream HTTP server and spoils a share of them on the way back to
// the client, once each, after a number of bytes drawn log-uniformly between 200 B and 32 MiB (so
// heads, small files and long bodies all get hit; a connection that ends sooner is left alone):
//   reset   the client's socket is closed with a reset;
//   cut     the client's side is closed cleanly, in the middle of whatever was under way;
//   stall   nothing more travels either way until the client gives up;
//   drip    256 bytes every 100 ms for 2 s, then full speed again;
//   garble  the next answer's head is spoilt: its status reads "2x0", or junk comes before it.
//
//   chaos_proxy UPSTREAM_PORT [--percent 10] [--seed 1]
//
// It prints "porta PORT" once it listens on 127.0.0.1 (a port the system picks), then one line
// per ended connection, "conexão N: B bytes ao cliente, falha KIND" (KIND "nenhuma" when the
// connection was spared or ended before its fault), and runs until killed. Native only (POSIX
// sockets); the Windows build is measured through it from Wine.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>

#include "loopback_relay.h"

namespace {

enum class Fault { None, Reset, Cut, Stall, Drip, Garble };

const char* faultName(Fault fault) {
  switch (fault) {
    case Fault::Reset:
      return "reset";
    case Fault::Cut:
      return "cut";
    case Fault::Stall:
      return "stall";
    case Fault::Drip:
      return "drip";
    case Fault::Garble:
      return "garble";
    case Fault::None:
      break;
  }
  return "nenhuma";
}

struct Plan {
  Fault fault = Fault::None;
  std::uint64_t after = 0;  // bytes to the client before it strikes
  bool junkFirst = false;   // garble: junk before the head rather than a spoilt status
};

class Dice {
 public:
  explicit Dice(unsigned seed) : engine_(seed) {}

  Plan plan(double percent) {
    std::lock_guard lock(mu_);
    Plan plan;
    if (std::uniform_real_distribution<double>(0, 100)(engine_) >= percent) return plan;
    plan.fault = static_cast<Fault>(std::uniform_int_distribution<int>(1, 5)(engine_));
    const double low = std::log(200.0);
    const double high = std::log(32.0 * 1024 * 1024);
    plan.after = static_cast<std::uint64_t>(std::exp(std::uniform_real_distribution<double>(low, high)(engine_)));
    plan.junkFirst = std::uniform_int_distribution<int>(0, 1)(engine_) == 1;
    return plan;
  }

 private:
  std::mutex mu_;
  std::mt19937_64 engine_;
};

bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// Where the answers of an HTTP/1.1 stream begin: heads up to their empty line, then bodies of
// their Content-Length (every answer of a static file server has one).
class AnswerBounds {
 public:
  // Whether the next byte fed begins an answer's head.
  bool atHead() const { return inHead_ && head_.empty(); }

  void feed(std::string_view bytes) {
    while (!bytes.empty()) {
      if (!inHead_) {
        const std::uint64_t take = std::min<std::uint64_t>(bodyLeft_, bytes.size());
        bodyLeft_ -= take;
        bytes.remove_prefix(static_cast<std::size_t>(take));
        if (bodyLeft_ == 0) inHead_ = true;
        continue;
      }
      head_ += bytes.front();
      bytes.remove_prefix(1);
      if (head_.ends_with("\r\n\r\n")) {
        bodyLeft_ = contentLength();
        head_.clear();
        inHead_ = bodyLeft_ == 0;
      }
    }
  }

 private:
  std::uint64_t contentLength() const {
    std::string lower = head_;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto at = lower.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::strtoull(lower.c_str() + at + 17, nullptr, 10);
  }

  bool inHead_ = true;
  std::string head_;
  std::uint64_t bodyLeft_ = 0;
};

void pump(int from, int to, const std::atomic<bool>& stalled) {
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got <= 0 || stalled) break;
    if (!sendAll(to, std::string_view(buffer, static_cast<std::size_t>(got)))) break;
  }
  shutdown(to, SHUT_WR);
}

void relay(int client, std::uint16_t upstreamPort, Plan plan, int number) {
  const int upstream = bench::connectUpstream(client, upstreamPort);
  if (upstream < 0) return;
  std::atomic<bool> stalled{false};
  std::thread up([&] { pump(client, upstream, stalled); });

  std::uint64_t sent = 0;
  bool fired = false;
  AnswerBounds bounds;
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t got = ::read(upstream, buffer, sizeof buffer);
    if (got <= 0) {
      shutdown(client, SHUT_WR);
      break;
    }
    std::string chunk(buffer, static_cast<std::size_t>(got));
    const bool due = plan.fault != Fault::None && !fired && sent + chunk.size() > plan.after;
    if (due && plan.fault != Fault::Garble && plan.fault != Fault::Drip) {
      fired = true;
      // Up to the fault's byte, then the fault. The reader of the client's side ends once the
      // client's side is shut or, for a stall, once the client gives up and closes.
      const std::string before = chunk.substr(0, static_cast<std::size_t>(plan.after - sent));
      if (sendAll(client, before)) sent += before.size();
      if (plan.fault == Fault::Reset) {
        const linger hard{1, 0};  // the close below then sends a reset
        setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
        shutdown(client, SHUT_RD);
      } else if (plan.fault == Fault::Cut) {
        shutdown(client, SHUT_RDWR);
      } else {
        stalled = true;
      }
      break;
    }
    if (due && plan.fault == Fault::Drip) {
      fired = true;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      std::string_view rest(chunk);
      while (!rest.empty() && std::chrono::steady_clock::now() < until) {
        const std::string_view piece = rest.substr(0, 256);
        if (!sendAll(client, piece)) break;
        sent += piece.size();
        bounds.feed(piece);
        rest.remove_prefix(piece.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      chunk = std::string(rest);
    }
    // A garble waits for the next head to begin at the start of a read, which with one answer
    // after another on a kept connection comes soon enough.
    if (plan.fault == Fault::Garble && !fired && sent >= plan.after && bounds.atHead()) {
      fired = true;
      if (plan.junkFirst) {
        if (!sendAll(client, "0\r\n\r\n")) break;
        sent += 5;
      } else if (chunk.size() > 12 && chunk.starts_with("HTTP/1.")) {
        chunk.replace(9, 3, "2x0");
      }
    }
    bounds.feed(chunk);
    if (!sendAll(client, chunk)) break;
    sent += chunk.size();
  }
  up.join();
  close(client);
  shutdown(upstream, SHUT_RDWR);
  close(upstream);
  std::printf("conexão %d: %llu bytes ao cliente, falha %s\n", number, static_cast<unsigned long long>(sent),
              faultName(fired ? plan.fault : Fault::None));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "uso: chaos_proxy UPSTREAM_PORT [--percent 10] [--seed 1]\n");
    return 2;
  }
  const auto upstreamPort = static_cast<std::uint16_t>(std::atoi(argv[1]));
  double percent = 10;
  unsigned seed = 1;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--percent") percent = std::atof(argv[i + 1]);
    if (name == "--seed") seed = static_cast<unsigned>(std::atoi(argv[i + 1]));
  }
  Dice dice(seed);

  const int listener = bench::listenOnLoopback("chaos_proxy");
  if (listener < 0) return 1;
  for (int number = 1;; ++number) {
    const int client = accept(listener, nullptr, nullptr);
    if (client < 0) continue;
    std::thread(relay, client, upstreamPort, dice.plan(percent), number).detach();
  }
}
