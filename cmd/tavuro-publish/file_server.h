// A small HTTP/1.1 server of one folder, for trying a publication on one machine or a LAN:
// GET and HEAD, "Range: bytes=N-" answered with 206, one answer per connection. Request paths
// are cleaned and never leave the folder.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/errors.h"
#include "base/log.h"
#include "sys/net.h"

namespace publish {

class FileServer {
 public:
  // Listens on host:port (port 0: the system picks); `logf` hears one line per request.
  static base::Result<std::unique_ptr<FileServer>> start(std::string dir, std::string_view host, std::uint16_t port,
                                                        base::LogFunc logf);
  ~FileServer();  // stops listening, closes every connection, joins every thread
  FileServer(const FileServer&) = delete;
  FileServer& operator=(const FileServer&) = delete;

  std::uint16_t port() const { return listener_->port(); }

 private:
  struct Worker {
    std::shared_ptr<sys::TcpConn> conn;
    std::thread thread;
    bool done = false;  // guarded by mu_
  };

  FileServer(std::string dir, std::unique_ptr<sys::TcpListener> listener, base::LogFunc logf);
  void acceptLoop();
  void serve(sys::TcpConn& conn);
  void reapFinishedLocked();

  const std::string dir_;
  const base::LogFunc logf_;
  std::unique_ptr<sys::TcpListener> listener_;
  std::mutex mu_;
  std::list<Worker> workers_;  // guarded by mu_
  bool stopping_ = false;      // guarded by mu_
  std::thread acceptor_;
};

}  // namespace publish
