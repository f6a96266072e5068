// A small HTTP/1.1 server of one folder, for trying a publication on one machine or a LAN:
// GET and HEAD, "Range: bytes=N-" answered with 206, one answer per connection. Request paths
// are cleaned and never leave the folder, not even through a symbolic link: a file whose real
// location is outside the folder is refused with 403, links that stay inside are followed. Only
// regular files are served. Silent clients and clients that do not read their answers are cut
// after the limits below, and at most `connections` are answered at once (fewer when the process's
// descriptor limit holds fewer); the others wait in the system's queue of the listener, so a
// client that does not read must give its place up soon.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/errors.h"
#include "base/log.h"
#include "sys/net.h"

namespace publish {

struct ServeLimits {
  std::chrono::milliseconds head = std::chrono::seconds(10);  // to receive a whole request head
  // For the client to take more of its answer (its connection's write timeout), and to close once
  // it has all of it.
  std::chrono::milliseconds stalled = std::chrono::seconds(5);
  std::size_t connections = 64;
};

class FileServer {
 public:
  // Listens on host:port (port 0: the system picks); `logf` hears one line per request, with the
  // request line quoted, and each connection it could not take.
  static base::Result<std::unique_ptr<FileServer>> start(std::string dir, std::string_view host, std::uint16_t port,
                                                         base::LogFunc logf, ServeLimits limits = {});
  ~FileServer();  // stops listening, closes every connection, joins every thread
  FileServer(const FileServer&) = delete;
  FileServer& operator=(const FileServer&) = delete;

  std::uint16_t port() const { return listener_->port(); }

 private:
  using Clock = std::chrono::steady_clock;
  struct Worker {
    std::shared_ptr<sys::TcpConn> conn;  // guarded by mu_ once the worker runs; null once done
    std::thread thread;
    Clock::time_point deadline;  // guarded by mu_; past it the watchdog closes conn (max: none)
    bool done = false;           // guarded by mu_
  };

  FileServer(std::filesystem::path root, std::unique_ptr<sys::TcpListener> listener, base::LogFunc logf,
             ServeLimits limits);
  void acceptLoop();
  void watchLoop();
  void run(Worker& worker);
  bool serve(Worker& worker);
  void setDeadline(Worker& worker, Clock::time_point when);
  void reapFinishedLocked();

  const std::filesystem::path root_;  // the folder with every link resolved
  const base::LogFunc logf_;
  const ServeLimits limits_;
  std::unique_ptr<sys::TcpListener> listener_;
  std::mutex mu_;
  std::condition_variable slotFreed_;       // a worker ended, or stopping_
  std::condition_variable deadlineNearer_;  // a deadline came earlier than the watchdog waits for, or stopping_
  std::list<Worker> workers_;               // guarded by mu_
  bool stopping_ = false;                   // guarded by mu_
  std::thread acceptor_;
  std::thread watchdog_;
};

}  // namespace publish
