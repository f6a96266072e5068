#include "support/raw_http_responder.h"

#include <array>

#include "base/format.h"
#include "support/tcp_services.h"

namespace support {

namespace {

// Reads until the client ends its side or the connection is closed.
void waitForClose(sys::TcpConn& conn) {
  std::array<char, 4096> buffer;
  for (;;) {
    auto got = conn.read(buffer);
    if (!got || *got == 0) return;
  }
}

}  // namespace

base::Result<std::unique_ptr<RawHttpResponder>> RawHttpResponder::start(RawReply reply) {
  auto listener = sys::TcpListener::listen("127.0.0.1", 0);
  if (!listener) return base::fail(listener.error());
  return std::unique_ptr<RawHttpResponder>(new RawHttpResponder(std::move(*listener), std::move(reply)));
}

RawHttpResponder::RawHttpResponder(std::unique_ptr<sys::TcpListener> listener, RawReply reply)
    : listener_(std::move(listener)), reply_(std::move(reply)) {
  acceptor_ = std::thread([this] { acceptLoop(); });
}

RawHttpResponder::~RawHttpResponder() {
  listener_->close();
  acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    for (const auto& weak : conns_) {
      if (const auto conn = weak.lock()) conn->close();
    }
    workers.swap(workers_);
  }
  for (auto& worker : workers) worker.join();
}

std::string RawHttpResponder::address() const { return listener_->address(); }

std::string RawHttpResponder::url(std::string_view path) const { return base::Sprintf("http://%s%s", address(), path); }

void RawHttpResponder::acceptLoop() {
  for (;;) {
    auto accepted = listener_->accept();
    if (!accepted) return;  // closed by the destructor
    std::shared_ptr<sys::TcpConn> conn = std::move(*accepted);
    std::lock_guard lock(mu_);
    if (stopping_) return;
    conns_.push_back(conn);
    workers_.emplace_back([this, conn = std::move(conn)]() mutable { answer(std::move(conn)); });
  }
}

// The connection is closed when `conn`, its last owner, goes at the end.
void RawHttpResponder::answer(std::shared_ptr<sys::TcpConn> conn) const {
  if (reply_.end == RawReply::End::Reset) {
    // Closing a socket whose input was not all read resets the connection instead of ending it
    // in order, so only the request's first byte is taken; the rest arrived with it.
    std::array<char, 1> first;
    if (const auto got = conn->read(first); !got || *got == 0) return;
  } else if (!readRequestHead(*conn)) {
    return;
  }
  if (!reply_.bytes.empty() && conn->writeAll(reply_.bytes)) return;
  for (const char byte : reply_.trickle) {
    std::this_thread::sleep_for(reply_.pause);
    if (conn->writeAll(std::string_view(&byte, 1))) return;
  }
  switch (reply_.end) {
    case RawReply::End::Close:
      if (!conn->closeWrite()) waitForClose(*conn);
      break;
    case RawReply::End::Hold:
      waitForClose(*conn);
      break;
    case RawReply::End::Reset:
      break;
  }
}

}  // namespace support
