/*
 * Runs loopback servers on threads: an acceptor takes connections and starts a worker for each,
 * which runs the handler and then releases the connection. The ready-made services differ only in
 * their handler. Workers own the connections while the service keeps weak references for closing
 * them, and shutdown stops accepting before it closes connections and joins the workers.
 */
#include "support/tcp_services.h"

#include <array>

#include "base/format.h"

namespace support {

base::Result<std::unique_ptr<TcpService>> TcpService::start(Handler handler) {
  auto listener = sys::TcpListener::listen("127.0.0.1", 0);
  if (!listener) return base::fail(listener.error());
  return std::make_unique<TcpService>(std::move(*listener), std::move(handler));
}

base::Result<std::unique_ptr<TcpService>> TcpService::echo() {
  return start([](sys::TcpConn& conn) {
    std::array<char, 4096> buffer;
    for (;;) {
      auto got = conn.read(buffer);
      if (!got || *got == 0) break;
      if (conn.writeAll(std::string_view(buffer.data(), *got))) return;
    }
    conn.closeWrite();
  });
}

base::Result<std::unique_ptr<TcpService>> TcpService::fixedReply(std::string reply) {
  return start([reply = std::move(reply)](sys::TcpConn& conn) {
    if (conn.writeAll(reply)) return;
    // Ending only our side and draining lets the reply arrive whole instead of being cut by a
    // reset for unread input.
    conn.closeWrite();
    drain(conn);
  });
}

base::Result<std::unique_ptr<TcpService>> TcpService::silent() { return start(drain); }

// port_ reads the listener_ member because the parameter has been moved from by then; the thread
// starts in the body, once the members it uses are initialised.
TcpService::TcpService(std::unique_ptr<sys::TcpListener> listener, Handler handler)
    : listener_(std::move(listener)), handler_(std::move(handler)), port_(listener_->port()) {
  acceptor_ = std::thread([this] { acceptLoop(); });
}

TcpService::~TcpService() {
  listener_->close();
  acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    for (const auto& weak : conns_) {
      if (const auto conn = weak.lock()) conn->close();
    }
    // Swapped out to be joined without the lock, so a handler that calls acceptedCount() meanwhile
    // cannot deadlock with the join.
    workers.swap(workers_);
  }
  for (auto& worker : workers) worker.join();
}

std::string TcpService::address() const { return base::Sprintf("127.0.0.1:%d", port_); }

int TcpService::acceptedCount() const {
  std::lock_guard lock(mu_);
  // Entries stay after a connection ends, so the size counts connections accepted so far, not
  // those still open.
  return static_cast<int>(conns_.size());
}

void TcpService::acceptLoop() {
  for (;;) {
    auto accepted = listener_->accept();
    if (!accepted) return;  // closed by the destructor
    std::shared_ptr<sys::TcpConn> conn = std::move(*accepted);
    std::lock_guard lock(mu_);
    if (stopping_) return;
    conns_.push_back(conn);
    workers_.emplace_back([this, conn = std::move(conn)]() mutable {
      handler_(*conn);
      conn.reset();  // the last owner, unless the destructor is closing it right now
    });
  }
}

void drain(sys::TcpConn& conn) {
  std::array<char, 4096> buffer;
  for (;;) {
    auto got = conn.read(buffer);
    if (!got || *got == 0) return;
  }
}

std::optional<std::string> readRequestHead(sys::TcpConn& conn) {
  std::string head;
  char buffer[4096];
  // The whole text is searched after each read, so an ending split across two reads is found; body
  // bytes that came along stay in the result.
  while (head.find("\r\n\r\n") == std::string::npos) {
    const auto got = conn.read(buffer);
    if (!got || *got == 0) return std::nullopt;
    head.append(buffer, *got);
  }
  return head;
}

base::Result<std::uint16_t> refusedPort() {
  auto listener = sys::TcpListener::listen("127.0.0.1", 0);
  if (!listener) return base::fail(listener.error());
  return (*listener)->port();  // the listener is released on return
}

}  // namespace support
