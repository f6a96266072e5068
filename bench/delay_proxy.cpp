// delay_proxy: a long link on loopback for the network benchmarks. It relays every connection it
// accepts to one upstream address and makes the way slow as a far link is:
//   - each chunk is held for the one-way delay before it is passed on, in both directions;
//   - a new connection carries nothing for one round trip (its handshake);
//   - every connection, both directions, shares one bandwidth cap.
//
//   delay_proxy UPSTREAM_PORT [--delay-ms 25] [--mbit 100]
//
// It prints "porta PORT" once it listens on 127.0.0.1 (a port the system picks) and runs until
// killed. Native only (POSIX sockets); the Windows build is measured through it from Wine.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "loopback_relay.h"

namespace {

using Clock = std::chrono::steady_clock;

// One cap for all traffic: each chunk takes its share of the line's time, in order of arrival.
class Line {
 public:
  explicit Line(double bytesPerSecond) : bytesPerSecond_(bytesPerSecond) {}

  // When a chunk of `bytes` handed over at `ready` has left the line.
  Clock::time_point send(std::size_t bytes, Clock::time_point ready) {
    std::lock_guard lock(mu_);
    const auto cost = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(bytes) / bytesPerSecond_));
    freeAt_ = std::max(freeAt_, ready) + cost;
    return freeAt_;
  }

 private:
  const double bytesPerSecond_;
  std::mutex mu_;
  Clock::time_point freeAt_{};
};

struct Chunk {
  std::string bytes;  // empty: the sender closed its side
  Clock::time_point due;
};

// One direction of a connection: a reader stamps each chunk with the moment it may be passed on,
// a writer passes it on then.
class Pipe {
 public:
  Pipe(int from, int to, Clock::duration delay, Clock::time_point open, Line& line)
      : from_(from), to_(to), delay_(delay), open_(open), line_(line) {}

  void read() {
    std::string buffer(16 * 1024, '\0');
    for (;;) {
      const ssize_t got = ::read(from_, buffer.data(), buffer.size());
      const auto arrived = std::max(Clock::now(), open_);
      std::lock_guard lock(mu_);
      if (got <= 0) {
        queue_.push_back({std::string(), arrived + delay_});
        changed_.notify_all();
        return;
      }
      const auto due = line_.send(static_cast<std::size_t>(got), arrived) + delay_;
      queue_.push_back({buffer.substr(0, static_cast<std::size_t>(got)), due});
      changed_.notify_all();
    }
  }

  void write() {
    for (;;) {
      Chunk chunk;
      {
        std::unique_lock lock(mu_);
        changed_.wait(lock, [&] { return !queue_.empty(); });
        chunk = std::move(queue_.front());
        queue_.pop_front();
      }
      std::this_thread::sleep_until(chunk.due);
      if (chunk.bytes.empty()) {
        shutdown(to_, SHUT_WR);
        return;
      }
      for (std::size_t at = 0; at < chunk.bytes.size();) {
        const ssize_t put = ::send(to_, chunk.bytes.data() + at, chunk.bytes.size() - at, MSG_NOSIGNAL);
        if (put <= 0) {
          shutdown(from_, SHUT_RD);
          return;
        }
        at += static_cast<std::size_t>(put);
      }
    }
  }

 private:
  const int from_;
  const int to_;
  const Clock::duration delay_;
  const Clock::time_point open_;
  Line& line_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<Chunk> queue_;
};

void relay(int client, std::uint16_t upstreamPort, Clock::duration delay, Line& line) {
  const int upstream = bench::connectUpstream(client, upstreamPort);
  if (upstream < 0) return;
  // The handshake's round trip passes before the first byte may travel.
  const auto open = Clock::now() + 2 * delay;
  Pipe up(client, upstream, delay, open, line);
  Pipe down(upstream, client, delay, open, line);
  std::thread threads[] = {std::thread([&] { up.read(); }), std::thread([&] { up.write(); }),
                           std::thread([&] { down.read(); }), std::thread([&] { down.write(); })};
  for (auto& thread : threads) thread.join();
  close(client);
  close(upstream);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "uso: delay_proxy UPSTREAM_PORT [--delay-ms 25] [--mbit 100]\n");
    return 2;
  }
  const auto upstreamPort = static_cast<std::uint16_t>(std::atoi(argv[1]));
  double delayMs = 25;
  double mbit = 100;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--delay-ms") delayMs = std::atof(argv[i + 1]);
    if (name == "--mbit") mbit = std::atof(argv[i + 1]);
  }
  const auto delay = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(delayMs));
  Line line(mbit * 1e6 / 8);

  const int listener = bench::listenOnLoopback("delay_proxy");
  if (listener < 0) return 1;
  for (;;) {
    const int client = accept(listener, nullptr, nullptr);
    if (client < 0) continue;
    std::thread(relay, client, upstreamPort, delay, std::ref(line)).detach();
  }
}
