// Sees stand-in programs end: each one connects to the watch as it starts (the stand-in router's
// "watch=ADDR" directive) and holds the connection until its process ends, however it ends, when
// the system closes it.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>

#include "support/tcp_services.h"

namespace support {

class ExitWatch {
 public:
  // `limit` only bounds the waits, so a stand-in that never ends fails the test instead of hanging it.
  explicit ExitWatch(std::chrono::steady_clock::duration limit) : limit_(limit) {
    auto service = TcpService::start([this](sys::TcpConn& conn) { follow(conn); });
    if (!service) throw std::runtime_error(service.error().message());
    service_ = std::move(*service);
  }
  std::string directive() const { return "watch=" + service_->address(); }
  // Waits until `count` stand-ins have connected.
  bool waitStarted(int count) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, limit_, [&] { return started_ >= count; });
  }
  // Waits until every stand-in that connected has ended.
  bool allEnded() {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, limit_, [&] { return ended_ == started_; });
  }

 private:
  void follow(sys::TcpConn& conn) {
    {
      std::lock_guard lock(mu_);
      ++started_;
    }
    changed_.notify_all();
    std::array<char, 64> buffer;
    for (;;) {
      auto got = conn.read(buffer);
      if (!got || *got == 0) break;
    }
    {
      std::lock_guard lock(mu_);
      ++ended_;
    }
    changed_.notify_all();
  }

  std::chrono::steady_clock::duration limit_;
  std::mutex mu_;
  std::condition_variable changed_;
  int started_ = 0;
  int ended_ = 0;
  std::unique_ptr<TcpService> service_;  // last: its threads use the fields above
};

}  // namespace support
